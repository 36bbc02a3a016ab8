/*
 * Runs the application's Main between setup and teardown and returns its result as the exit code.
 * Setup installs the log's exit handlers, registers the codecs and starts the collector. RunMain
 * turns a C++ exception that escapes Main into an error log and a failure code, so teardown still
 * follows.
 */
#include "ulm/ULM.h"
#include "ulm/io/Console.h"
#include "ulm/io/audio/Audio.h"
#include "ulm/io/img/Img.h"
#include "ulm/io/img/PNG.h"
#include "ulm/io/img/QOI.h"
#include "ulm/io/mdl/Mdl.h"

#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <typeinfo>

namespace
{

using namespace ulm;

// The thrown type as the source names it, from within a handler.
Str_8 CurrentExceptionType()
{
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (!type)
        return Str_8("unknown");
    int status = 0;
    // The result is a malloc'd buffer, hence the free below; on failure it is null, which free
    // accepts, and the mangled name serves instead.
    char* readable = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    Str_8 name(status == 0 && readable ? readable : type->name());
    std::free(readable);
    return name;
}

// An exception out of Main would end the process in std::terminate and lose every log.
SInt_32 RunMain()
{
    try
    {
        return Main(&appName, &appVerId, &appVer);
    }
    catch (abi::__forced_unwind&)
    {
        // Thread cancellation unwinds as an exception that must go on.
        throw;
    }
    catch (const std::exception& e)
    {
        ULM_LOG(LogType::ERR, 0, "main",
                "Main threw an exception of type " + CurrentExceptionType() + ": \"" + Str_8(e.what()) + "\".");
    }
    catch (...)
    {
        ULM_LOG(LogType::ERR, 0, "main", "Main threw an exception of type " + CurrentExceptionType() + ".");
    }
    return EXIT_FAILURE;
}

} // namespace

int main()
{
    // Comes first, so that logs raised during the setup below are delivered even if the process
    // ends early.
    Log::InstallExitHandlers();
    Console::Attach();

    Audio::AddCodec(AudioCodec("Waveform Audio", "wav", Endianness::LE, nullptr, DecodeWAV, LoadWAV));
    Audio::AddCodec(AudioCodec("Ulmarin Audio", "uxa", Endianness::LE, EncodeUXA, DecodeUXA, LoadUXA));
    Img::AddCodec(ImgCodec("Portable Network Graphic", "png", Endianness::BE, nullptr, DecodePNG));
    Img::AddCodec(ImgCodec("Quite OK Image", "qoi", Endianness::BE, EncodeQOI, DecodeQOI));
    Mdl::AddCodec(MdlCodec("Ulmarin Model", "uxm", Endianness::LE, EncodeUXM, DecodeUXM));

    GC::Start();

    SInt_32 result = RunMain();
    if (result != 0)
        ULM_LOG(LogType::WARN, 0, "main", "Executable exited with code #" + Str_8::FromNum(result) + ".");

    // Stop joins the collector, whose final pass runs destructors that may raise logs; OnExit must
    // follow to deliver those too.
    GC::Stop();
    Log::OnExit();
    return result;
}
