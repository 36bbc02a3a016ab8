// Prints the value at an access path in a JSON file: member names joined by dots, array indices in
// brackets ("servers[0].ports[1]"). The file is read whole, parsed leniently into a document that owns
// every value, and the value found is written back as indented JSON text. A path that names nothing
// exits with 1, a malformed one with 2.
//
//   example_json-query config.json servers[0].name      "alpha"
#include <ulm/ULM.h>
#include <ulm/io/Console.h>
#include <ulm/io/File_UNX.h>
#include <ulm/json/Json.h>

using namespace ulm;

SInt_32 Main(Str_8* appName, Str_8* appVerId, Version* appVer)
{
    *appName = "json-query";
    *appVerId = "Release";
    *appVer = Version(1, 0, 0);

    Vector<Str_8> args = Console::GetArgs_8();
    if (args.Size() != 3)
    {
        Console::Write_8("usage: example_json-query FILE PATH (for example servers[0].name)");
        return 2;
    }
    const Str_8 path = args[1];
    const Str_8 access = args[2];

    File file(path, Mode::READ, Disposition::OPEN);
    if (!file.IsValid())
    {
        Console::Write_8(path + ": " + Log::GetLastLog().ToStr());
        return 1;
    }
    const Str_8 text = file.ReadStr_8(file.Size());
    file.Release();

    // A malformed path is logged, and the keys before the fault would still be followed; this program
    // refuses it instead.
    Json::ParseAccess(access);
    const Log parsed = Log::GetLastLog();
    if (parsed.GetType() == LogType::ERR && parsed.HasTag("ParseAccess"))
    {
        Console::Write_8("bad path " + access + ": " + parsed.GetMsg());
        return 2;
    }

    // 5 is the room each parsed object and array starts with and grows by.
    Json json(text, 5);
    const JsonBase* value = json.RetrieveValue(access);
    if (!value)
    {
        Console::Write_8(path + ": nothing at " + access);
        return 1;
    }
    Console::Write_8(value->ToStr(0, false));
    return 0;
}
