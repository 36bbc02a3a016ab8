/*
 * Runs the framework's file class against real files and compares the results with bytes read back
 * through standard streams. The fixture gives each test a scratch directory and routes raised logs
 * into one shared list. A test that provokes an error must consume it with the single-error check,
 * which empties the list again; a log left behind makes the next such check fail, and many tests
 * end by requiring an empty list. The path parser tests at the end need neither directory nor log
 * list, and run one table through three character widths.
 */
#include "ulm/Log.h"
#include "ulm/UTF.h"
#include "ulm/io/File_UNX.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace ulm;
namespace fs = std::filesystem;

namespace
{

std::vector<Log> raised;

// Appends in the order raised, which matters where one call raises two logs and the test checks
// them one after the other.
void Capture(const Log& log)
{
    raised.push_back(log);
}

// Passes the length explicitly, so zero bytes inside the text survive. An empty string returns
// early and its pointer is never read.
std::string Text(const Str_8& str)
{
    return str.Size() ? std::string(static_cast<const char*>(str), str.Size()) : std::string();
}

// Every test works in a fresh directory and sees each error or warning the framework raises.
class FileTest : public ::testing::Test
{
protected:
    fs::path dir;

    void SetUp() override
    {
        // mkdtemp overwrites the six X characters in place, so the template has to be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/ulm-file-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        raised.clear();
        Log::SetRaisedCallback(&Capture);
        Log::EnableImmediateMode(true);
    }

    // The log settings belong to the whole process, so they are put back here; otherwise logs from
    // tests outside this fixture would still land in the list.
    void TearDown() override
    {
        Log::EnableImmediateMode(false);
        Log::SetRaisedCallback(nullptr);
        fs::remove_all(dir);
    }

    Str_8 PathOf(const std::string& name) const { return Str_8((dir / name).c_str()); }

    // Replaces any old content. The temporary stream closes at the end of the statement, so the
    // bytes are in the file before the test opens it.
    void Put(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }

    // Opens the file separately, so it sees what reached the file and not what the object under
    // test believes. A missing file also gives an empty string, so an empty result does not prove
    // that the file exists.
    std::string Get(const std::string& name) const
    {
        std::ifstream in(dir / name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // The single error raised since the last call, checked for its tag, code and message.
    void ExpectOnly(const char* func, UInt_64 code, const std::string& msg)
    {
        // Must come first, since the lines below index the first log. A failed assertion leaves
        // only this helper, not the test, and skips the clearing at the end, so later checks in
        // the same test can fail as a consequence.
        ASSERT_EQ(raised.size(), 1u) << (raised.empty() ? "" : Text(raised.back().ToStr()));
        const Log& log = raised[0];
        EXPECT_EQ(log.GetType(), LogType::ERR);
        // Four tags are required, but only the first and the third, the function name, are
        // compared.
        ASSERT_EQ(log.GetTags().Size(), 4u);
        EXPECT_EQ(Text(log.GetTags()[0]), "ULM");
        EXPECT_EQ(Text(log.GetTags()[2]), func);
        EXPECT_EQ(log.GetCode(), code);
        EXPECT_EQ(Text(log.GetMsg()), msg);
        raised.clear();
    }
};

std::string Err(int e)
{
    return std::to_string(e);
}

TEST_F(FileTest, OpenFailuresReportThePlatformError)
{
    Put("here.txt", "old");
    struct Case
    {
        const char* name;
        Mode mode;
        Disposition disposition;
        // Code 0 marks a file that was not found; its message holds the full path, so it is built
        // in the loop and the table leaves it blank. Code 1 carries the system's own text.
        // TRUNCATE does not create a missing file, and CREATE refuses an existing one.
        UInt_64 code;
        std::string msg;
    } cases[] = {
        {"missing.txt", Mode::READ, Disposition::OPEN, 0, ""},
        {"missing.txt", Mode::WRITE, Disposition::TRUNCATE, 0, ""},
        {"here.txt", Mode::WRITE, Disposition::CREATE, 1, strerror(EEXIST)},
        {"no/such/dir.txt", Mode::WRITE, Disposition::CREATE_PERSISTENT, 0, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Str_8 path = PathOf(c.name);
        File file(path, c.mode, c.disposition);
        EXPECT_FALSE(file.IsValid());
        ExpectOnly("File", c.code, c.code ? c.msg : "File at filepath, \"" + Text(path) + "\" not found.");
    }
    // The refused CREATE must not have cut the file it found.
    EXPECT_EQ(Get("here.txt"), "old");
}

TEST_F(FileTest, PathWithoutTextIsNotFound)
{
    File file(Str_8(), Mode::READ, Disposition::OPEN);
    EXPECT_FALSE(file.IsValid());
    ExpectOnly("File", 0, "File at filepath, \"\" not found.");
    // The new name is acceptable, so this gets as far as the system's rename, which rejects the
    // empty path with ENOENT. With both strings empty, as below, the complaint about the name
    // wins.
    File::Rename_8(Str_8(), Str_8("b.txt"));
    ExpectOnly("Rename_8", 0, "Failed to rename file with error #" + std::to_string(ENOENT) + ".");
    File::Rename_8(Str_8(), Str_8());
    ExpectOnly("Rename_8", 1, "New name, \"\", is not a file name.");
}

TEST_F(FileTest, ClosedFileDoesNothingButAskForItsSize)
{
    File file(PathOf("missing.txt"), Mode::READ, Disposition::OPEN);
    // Drops the error from the failed open, so that the silence of the calls below can be checked.
    raised.clear();
    EXPECT_EQ(file.ReadStr_8(10).Size(), 0u);
    EXPECT_EQ(file.ReadArray(10).Size(), 0u);
    Serializer<UInt_64> ser = file.ReadSerializer_64(Endianness::LE, 10);
    EXPECT_EQ(ser.Size(), 0u);
    // Even an empty result carries the byte order that was asked for.
    EXPECT_EQ(ser.GetEndianness(), Endianness::LE);
    file.WriteStr_8(Str_8("abc"));
    file.Seek(2);
    file.Truncate(0);
    file.Map(0, 4096);
    EXPECT_FALSE(file.IsMapped());
    EXPECT_TRUE(raised.empty());
    // Size is the exception among these calls: it returns 0 but also raises the system's error for
    // a bad descriptor.
    EXPECT_EQ(file.Size(), 0u);
    ExpectOnly("Size", 0, "Failed to retrieve file size with error #" + Err(EBADF) + ".");
}

TEST_F(FileTest, SuccessfulOpenRaisesAnEmptySuccessLog)
{
    // Puts a warning in place first, so the SUCCESS read below must come from the open and cannot
    // be a state left from before.
    ULM_LOG(LogType::WARN, 0, "Test", "before");
    raised.clear();
    File file(PathOf("new.txt"), Mode::WRITE, Disposition::CREATE);
    ASSERT_TRUE(file.IsValid());
    EXPECT_TRUE(raised.empty());
    Log last = Log::GetLastLog();
    EXPECT_EQ(last.GetType(), LogType::SUCCESS);
    EXPECT_EQ(last.GetTags().Size(), 0u);
    EXPECT_EQ(last.GetMsg().Size(), 0u);

    struct stat info;
    ASSERT_EQ(stat((dir / "new.txt").c_str(), &info), 0);
    // umask can only be read by setting it, so it is set to 0 and restored at once. A new file is
    // expected to have mode 0600 less the masked bits; a mask of 022 leaves 0600 as it is.
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(info.st_mode & 0777, 0600u & ~mask);
}

// CREATE has no row here because it refuses a file that already exists.
TEST_F(FileTest, DispositionsKeepOrCutTheOldContent)
{
    struct Case
    {
        Disposition disposition;
        const char* after;
    } cases[] = {
        {Disposition::CREATE_PERSISTENT, "abcdefghij"},
        {Disposition::OPEN_PERSISTENT, "abcdefghij"},
        {Disposition::OPEN, "abcdefghij"},
        {Disposition::TRUNCATE, ""},
    };
    for (const Case& c : cases)
    {
        // Written anew for each row, since the TRUNCATE row empties it. The inner block closes the
        // file before its content is read back.
        Put("f.txt", "abcdefghij");
        {
            File file(PathOf("f.txt"), Mode::WRITE, c.disposition);
            EXPECT_TRUE(file.IsValid());
        }
        EXPECT_EQ(Get("f.txt"), c.after);
    }
    EXPECT_TRUE(raised.empty());
}

// Opening does not cut the file and writing starts at offset 0, so three new bytes replace "012"
// and the other seven stay.
TEST_F(FileTest, WritesKeepTheOldLength)
{
    Put("f.txt", "0123456789");
    {
        File file(PathOf("f.txt"), Mode::WRITE, Disposition::CREATE_PERSISTENT);
        file.WriteStr_8(Str_8("abc"));
    }
    EXPECT_EQ(Get("f.txt"), "abc3456789");
    EXPECT_TRUE(raised.empty());
}

TEST_F(FileTest, EveryWriterSendsAllItsBytes)
{
    {
        File file(PathOf("f.bin"), Mode::WRITE, Disposition::CREATE);
        file.WriteStr_8(Str_8("ab"));
        // The explicit count wins over the literal's length: only "cd" is written, and the x must
        // not appear.
        file.WriteStr_8("cdx", 2);
        file.WriteStr_16(Str_16(L"e"));
        file.WriteStr_32(Str_32(U"f"));
        Byte bytes[] = {1, 2, 3};
        file.WriteArray(Array<Byte, UInt_64>(bytes, 3));
        Vector<Byte, UInt_64> vec;
        vec.Push(4);
        vec.Push(5);
        file.WriteVector(vec);
        // The two serializers differ in byte order: big endian stores 0x0607 as 6, 7, and little
        // endian stores 0x0809 as 9, 8.
        Serializer<UInt_64> be(Endianness::BE);
        be.Write<UInt_16>(0x0607);
        file.WriteSerializer_64(be);
        Serializer<UInt_32> le(Endianness::LE);
        le.Write<UInt_16>(0x0809);
        file.WriteSerializer_32(le);
    }
    std::string expected = "abcd";
    // Both wide strings use four-byte units here, so each letter is followed by three zero bytes.
    // The length of 8 is given because the std::string constructor would otherwise stop at the
    // first zero. With the 4 bytes before and the 9 after, the file holds 21.
    expected += std::string("e\0\0\0f\0\0\0", 8);
    expected += std::string("\1\2\3\4\5\6\7\x09\x08", 9);
    EXPECT_EQ(Get("f.bin"), expected);
    EXPECT_TRUE(raised.empty());
}

// Writing nothing is not silent: zero bytes sent out of zero still raises the error, so a caller
// with possibly empty data has to expect it.
TEST_F(FileTest, EmptyWriteIsReportedWithBothCountsZero)
{
    File file(PathOf("f.txt"), Mode::WRITE, Disposition::CREATE);
    file.WriteStr_8(Str_8(""));
    ExpectOnly("WriteStr_8", 0, "Failed to write all data (0/0).");
    file.WriteVector(Vector<Byte, UInt_64>());
    ExpectOnly("WriteVector", 0, "Failed to write all data (0/0).");
}

TEST_F(FileTest, WriteToReadOnlyFileReportsBothFailures)
{
    Put("f.txt", "keep");
    File file(PathOf("f.txt"), Mode::READ, Disposition::OPEN);
    // One failed write raises two logs: the inner Write gives the system's error, then the public
    // method reports how many bytes went out. The first is checked by hand and erased so that the
    // single-error check can take the second.
    file.WriteArray(Array<Byte, UInt_64>({1, 2, 3}));
    ASSERT_EQ(raised.size(), 2u);
    EXPECT_EQ(Text(raised[0].GetTags()[2]), "Write");
    EXPECT_EQ(Text(raised[0].GetMsg()),
              "Failed to write to file, \"" + Text(PathOf("f.txt")) + "\", with error #" + Err(EBADF) + ".");
    raised.erase(raised.begin());
    ExpectOnly("WriteArray", 0, "Failed to write all data (0/3).");
    EXPECT_EQ(Get("f.txt"), "keep");
}

TEST_F(FileTest, ReadFromWriteOnlyFileReportsTheError)
{
    Put("f.txt", "data");
    File file(PathOf("f.txt"), Mode::WRITE, Disposition::OPEN);
    EXPECT_EQ(file.ReadStr_8(4).Size(), 0u);
    // A failed read raises one log, tagged with the inner Read and not with the method called,
    // unlike a failed write.
    ExpectOnly("Read", 0,
               "Failed to read from file, \"" + Text(PathOf("f.txt")) + "\", with error #" + Err(EBADF) + ".");
}

TEST_F(FileTest, ShortReadsStopAtTheEndOfFile)
{
    Put("forty.txt", std::string(40, 'x'));
    Put("ten.bin", "0123456789");
    File forty(PathOf("forty.txt"), Mode::READ, Disposition::OPEN);
    Str_8 text = forty.ReadStr_8(100);
    EXPECT_EQ(text.Size(), 40u);
    EXPECT_EQ(Text(text), std::string(40, 'x'));
    // The terminator has to sit right after the 40 characters that arrived, not after the 100 that
    // were asked for.
    EXPECT_EQ(static_cast<const char*>(text)[40], '\0');

    File ten(PathOf("ten.bin"), Mode::READ, Disposition::OPEN);
    // Counts are in units, not bytes. Ten bytes hold two whole four-byte units; the last two bytes
    // are dropped. The read has moved the position, hence the seek before each further read.
    Str_32 units = ten.ReadStr_32(10);
    ASSERT_EQ(units.Size(), 2u);
    EXPECT_EQ(std::memcmp(static_cast<const Char_32*>(units), "01234567", 8), 0);
    ten.SeekBeginning();
    EXPECT_EQ(ten.ReadStr_16(10).Size(), 2u);
    ten.SeekBeginning();
    Vector<Byte, UInt_64> vec = ten.ReadVector(64);
    EXPECT_EQ(vec.Size(), 10u);
    EXPECT_EQ(vec[9], '9');
    ten.SeekBeginning();
    Array<Byte, UInt_64> arr = ten.ReadArray(64);
    EXPECT_EQ(arr.Size(), 10u);
    EXPECT_EQ(arr[0], '0');
    // The position is already at the end here, which gives an empty array and no error.
    EXPECT_EQ(ten.ReadArray(64).Size(), 0u);
    ten.Seek(8);
    Serializer<UInt_64> tail = ten.ReadSerializer_64(Endianness::BE, 64);
    EXPECT_EQ(tail.Size(), 2u);
    // The serializer's offset starts at 0 although the file position was 8, so its first read
    // takes the first byte it holds.
    EXPECT_EQ(tail.GetOffset(), 0u);
    EXPECT_EQ(tail.GetEndianness(), Endianness::BE);
    EXPECT_EQ(tail.Read<UInt_16>(), ('8' << 8) | '9');
    ten.SeekBeginning();
    Serializer<UInt_32> head = ten.ReadSerializer_32(Endianness::LE, 4);
    EXPECT_EQ(head.Size(), 4u);
    // The bytes of "0123" are 30 31 32 33 in hexadecimal; read as little endian, the last one
    // becomes the highest.
    EXPECT_EQ(head.Read<UInt_32>(), 0x33323130u);

    ten.Seek(4);
    char buffer[16] = {};
    // Goes in as the buffer's capacity and comes back as the number of bytes read: 16 in, 6 out,
    // as only "456789" is left after offset 4.
    UInt_64 size = sizeof(buffer);
    ten.ReadStr_8(buffer, size);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(std::string(buffer, size), "456789");
    EXPECT_TRUE(raised.empty());
}

// "Up to" counts far beyond the file, the largest included: what arrives is read, and the count itself
// is never allocated (units plus a terminator wrapped to an empty block before).
TEST_F(FileTest, UpToReadsTakeOnlyWhatTheFileHolds)
{
    Put("forty.txt", std::string(40, 'x'));
    File file(PathOf("forty.txt"), Mode::READ, Disposition::OPEN);
    // The counts sit where arithmetic wraps or memory runs out. 2^62 units of four bytes make 2^64
    // bytes, which is 0 in 64 bits; 2^40 wraps nowhere but would still ask for a terabyte.
    for (UInt_64 size : {~UInt_64(0), ~UInt_64(0) - 1, ~UInt_64(0) >> 1, UInt_64(1) << 62, UInt_64(1) << 40})
    {
        SCOPED_TRACE(size);
        file.SeekBeginning();
        Str_8 text = file.ReadStr_8(size);
        EXPECT_EQ(Text(text), std::string(40, 'x'));
        EXPECT_EQ(static_cast<const char*>(text)[40], '\0');
        file.SeekBeginning();
        EXPECT_EQ(file.ReadStr_16(size).Size(), 10u);
        file.SeekBeginning();
        EXPECT_EQ(file.ReadStr_32(size).Size(), 10u);
        file.SeekBeginning();
        EXPECT_EQ(file.ReadVector(size).Size(), 40u);
        file.SeekBeginning();
        EXPECT_EQ(file.ReadArray(size).Size(), 40u);
        file.SeekBeginning();
        Serializer<UInt_64> ser = file.ReadSerializer_64(Endianness::LE, size);
        EXPECT_EQ(ser.Size(), 40u);
        EXPECT_EQ(ser.Read<Byte>(), 'x');
        file.SeekBeginning();
        // The 32-bit reader gets the upper half of the count. The smallest, 2^40, becomes 256, so
        // every value still exceeds the file's 40 bytes.
        EXPECT_EQ(file.ReadSerializer_32(Endianness::LE, static_cast<UInt_32>(size >> 32)).Size(), 40u);
    }
    // The message is evaluated only when the check fails, so the list has a last element whenever
    // it is read.
    EXPECT_TRUE(raised.empty()) << Text(raised.back().ToStr());
}

// A pipe reports no size: the read grows as its bytes arrive, and stops at the count or the end.
TEST_F(FileTest, UpToReadsGrowAsAStreamDelivers)
{
    // Has to fit the pipe's buffer, 64 KiB by default on Linux, because all of it is written
    // before anything reads; a larger write would block the test.
    std::string bytes(20000, '\0');
    // i * 7 alone repeats every 256 bytes, so a block copied to the wrong place could go
    // unnoticed. The i / 251 term breaks the cycle: byte 4096 is 16, where the product alone would
    // give 0, the same as byte 0.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    struct Case
    {
        // Besides the whole stream, the counts fall on and beside multiples of 4096: 4095 is one
        // below, and 12289 is 3 * 4096 + 1.
        UInt_64 size;
        size_t expected;
    } cases[] = {{~0ull, 20000}, {20000, 20000}, {12289, 12289}, {4096, 4096}, {4095, 4095}, {1, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.size);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        // Closing the write end is what lets a reader see the end of the stream. Left open, the
        // read with the largest count would wait forever for more bytes.
        close(fds[1]);
        // Opening the /proc entry gives the file object its own descriptor for the same pipe, so
        // the original read end can be closed, but only after this line.
        File stream(Str_8(("/proc/self/fd/" + std::to_string(fds[0])).c_str()), Mode::READ, Disposition::OPEN);
        close(fds[0]);
        ASSERT_TRUE(stream.IsValid());
        ASSERT_EQ(stream.Size(), 0u);
        Array<Byte, UInt_64> got = stream.ReadArray(c.size);
        ASSERT_EQ(got.Size(), c.expected);
        EXPECT_EQ(std::memcmp(static_cast<Byte*>(got), bytes.data(), c.expected), 0);
    }

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Seven bytes past the last whole unit: the string keeps whole units only.
    ASSERT_EQ(write(fds[1], bytes.data(), 8195), 8195);
    close(fds[1]);
    File stream(Str_8(("/proc/self/fd/" + std::to_string(fds[0])).c_str()), Mode::READ, Disposition::OPEN);
    close(fds[0]);
    Str_32 units = stream.ReadStr_32(~0ull);
    // 8195 bytes make 2048 units of four bytes, which is 8192; the 3 bytes left over are dropped.
    ASSERT_EQ(units.Size(), 2048u);
    EXPECT_EQ(std::memcmp(static_cast<Char_32*>(units), bytes.data(), 8192), 0);
    EXPECT_TRUE(raised.empty());
}

TEST_F(FileTest, SeekTruncateAndSize)
{
    Put("f.txt", "0123456789");
    File file(PathOf("f.txt"), Mode::READ_WRITE, Disposition::OPEN);
    EXPECT_EQ(file.Size(), 10u);
    file.SeekEnd();
    file.WriteStr_8(Str_8("AB"));
    EXPECT_EQ(file.Size(), 12u);
    file.Seek(3);
    EXPECT_EQ(Text(file.ReadStr_8(2)), "34");
    // The position is 5 after the read above, beyond the new end of 4, so a seek is needed before
    // the remaining text can be read.
    file.Truncate(4);
    EXPECT_EQ(file.Size(), 4u);
    file.SeekBeginning();
    EXPECT_EQ(Text(file.ReadStr_8(100)), "0123");
    EXPECT_TRUE(raised.empty());

    File readOnly(PathOf("f.txt"), Mode::READ, Disposition::OPEN);
    // Asks the system directly which error it gives for truncating a read-only descriptor, so the
    // test need not fix the number.
    int probe = open((dir / "f.txt").c_str(), O_RDONLY);
    ASSERT_EQ(ftruncate(probe, 1), -1);
    // Saved before close, which may itself change errno.
    int expected = errno;
    close(probe);
    readOnly.Truncate(1);
    ExpectOnly("Truncate", 0, "Failed to truncate with error #" + Err(expected) + ".");
    EXPECT_EQ(Get("f.txt"), "0123");
}

TEST_F(FileTest, MappedChangesReachTheFile)
{
    Put("f.bin", std::string(4096, 'a'));
    File file(PathOf("f.bin"), Mode::READ_WRITE, Disposition::OPEN);
    file.Map(0, 4096);
    ASSERT_TRUE(file.IsMapped());
    EXPECT_EQ(file.MapSize(), 4096u);
    // The file converts to a pointer to its mapped bytes, so the assignments below change the
    // mapping without any write call.
    Byte* bytes = file;
    EXPECT_EQ(bytes[4095], 'a');
    bytes[0] = 'Z';
    bytes[4095] = 'Y';

    // The descriptor stays untouched while the file is mapped.
    EXPECT_EQ(file.ReadStr_8(4).Size(), 0u);
    file.WriteStr_8(Str_8("no"));
    file.Truncate(0);
    EXPECT_TRUE(raised.empty());

    // Flushed before the file is read back through a separate stream, while the mapping is still
    // in place.
    file.FlushMap();
    std::string onDisk = Get("f.bin");
    EXPECT_EQ(onDisk.size(), 4096u);
    EXPECT_EQ(onDisk.front(), 'Z');
    EXPECT_EQ(onDisk.back(), 'Y');
    file.Unmap();
    EXPECT_FALSE(file.IsMapped());
    EXPECT_EQ(file.MapSize(), 0u);
    // Reading works again after Unmap. It starts at offset 0, so the read refused earlier did not
    // move the position, and "Za" shows that the refused "no" was never written.
    EXPECT_EQ(Text(file.ReadStr_8(2)), "Za");
    EXPECT_TRUE(raised.empty());
}

TEST_F(FileTest, MapFailuresReportThePlatformError)
{
    Put("f.bin", std::string(8192, 'a'));
    File writeOnly(PathOf("f.bin"), Mode::WRITE, Disposition::OPEN);
    // Mapping needs a descriptor that can be read, so one opened only for writing gets EACCES.
    writeOnly.Map(0, 4096);
    EXPECT_FALSE(writeOnly.IsMapped());
    ExpectOnly("Map", 0, "Failed to map with error #" + Err(EACCES) + ".");

    File readable(PathOf("f.bin"), Mode::READ, Disposition::OPEN);
    // A mapping must start at a multiple of the page size, so offset 1 gets EINVAL. Offset 4096
    // below works where pages are 4096 bytes, and the file is 8192 bytes long so that a second
    // page exists.
    readable.Map(1, 16);
    EXPECT_FALSE(readable.IsMapped());
    ExpectOnly("Map", 0, "Failed to map with error #" + Err(EINVAL) + ".");
    readable.Map(4096, 4096);
    ASSERT_TRUE(readable.IsMapped());
    EXPECT_EQ(static_cast<const Byte*>(readable)[0], 'a');
    // Gives up the mapping and the descriptor in one call, without an Unmap first.
    readable.Release();
    EXPECT_FALSE(readable.IsMapped());
    EXPECT_FALSE(readable.IsValid());
    EXPECT_TRUE(raised.empty());
}

TEST_F(FileTest, RenameKeepsTheFileInItsDirectory)
{
    fs::create_directory(dir / "sub");
    Put("sub/a.txt", "A");
    // The first argument is a whole path, the second only a name: the file stays in the folder
    // that the path gives.
    File::Rename_8(PathOf("sub/a.txt"), Str_8("b.txt"));
    EXPECT_TRUE(raised.empty());
    EXPECT_FALSE(fs::exists(dir / "sub/a.txt"));
    EXPECT_EQ(Get("sub/b.txt"), "A");

    File::Rename_16(Str_16((dir / "sub/b.txt").wstring().c_str()), Str_16(L"c.txt"));
    File::Rename_32(Str_32((dir / "sub/c.txt").u32string().c_str()), Str_32(U"d.txt"));
    EXPECT_TRUE(raised.empty());
    EXPECT_EQ(Get("sub/d.txt"), "A");

    // A bare name stays in the working directory.
    fs::path cwd = fs::current_path();
    // The working directory belongs to the whole process, so it is put back straight after the
    // rename.
    fs::current_path(dir);
    Put("a.txt", "B");
    File::Rename_8(Str_8("a.txt"), Str_8("b.txt"));
    fs::current_path(cwd);
    EXPECT_EQ(Get("b.txt"), "B");

    File::Rename_8(PathOf("missing.txt"), Str_8("other.txt"));
    ExpectOnly("Rename_8", 0, "Failed to rename file with error #" + Err(ENOENT) + ".");
}

// The system would stop at the zero byte and open or create the file named by the part before it.
TEST_F(FileTest, PathsWithAZeroByteAreRefused)
{
    Put("victim.txt", "secret");
    const std::string victim = (dir / "victim.txt").string();
    struct Case
    {
        // Held as std::string and built with explicit lengths; a plain C string would end at the
        // zero byte and test nothing.
        std::string path;
        Disposition disposition;
    } cases[] = {
        {victim + std::string("\0.png", 5), Disposition::OPEN},
        {victim + std::string("\0", 1), Disposition::TRUNCATE},
        {(dir / "made.txt").string() + std::string("\0.qoi", 5), Disposition::CREATE_PERSISTENT},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path.size());
        // The message shows the path only up to the zero byte, which is also the name the system
        // would have acted on.
        const std::string shown = c.path.substr(0, c.path.find('\0'));
        File file(Str_8(c.path.data(), c.path.size()), Mode::READ_WRITE, c.disposition);
        EXPECT_FALSE(file.IsValid());
        ExpectOnly("File", 2, "File path has a zero byte after \"" + shown + "\".");
    }
    // Guards the TRUNCATE row above: had the shortened path been opened, this content would be
    // gone.
    EXPECT_EQ(Get("victim.txt"), "secret");
    EXPECT_FALSE(fs::exists(dir / "made.txt"));

    // Five characters, the zero byte and one more make 7. The rename is refused with code 1
    // whether the zero byte is in the name or in the path.
    const std::string zeroName("b.txt\0x", 7);
    File::Rename_8(Str_8(victim.data(), victim.size()), Str_8(zeroName.data(), zeroName.size()));
    ExpectOnly("Rename_8", 1, "New name has a zero byte after \"b.txt\".");
    const std::string zeroPath = victim + std::string("\0y", 2);
    File::Rename_8(Str_8(zeroPath.data(), zeroPath.size()), Str_8("c.txt"));
    ExpectOnly("Rename_8", 1, "File path has a zero byte after \"" + victim + "\".");
    // The wide version reports under the tag of the 8-bit one, so its errors cannot be told apart
    // by function name.
    File::Rename_32(Str_32((dir / "victim.txt").u32string().c_str()), Str_32(U"d.txt\0z", 7));
    ExpectOnly("Rename_8", 1, "New name has a zero byte after \"d.txt\".");
    EXPECT_EQ(Get("victim.txt"), "secret");
    EXPECT_FALSE(fs::exists(dir / "b.txt"));
}

// A new name is a name: one that would leave the folder, or that names no file, is refused.
TEST_F(FileTest, RenameRefusesNamesThatAreNoFileNames)
{
    fs::create_directory(dir / "d");
    Put("d/a.txt", "A");
    for (const char* name : {"../b.txt", "", ".", "..", "sub/b.txt", "/b.txt", "b.txt/"})
    {
        SCOPED_TRACE(name);
        File::Rename_8(PathOf("d/a.txt"), Str_8(name));
        ExpectOnly("Rename_8", 1, std::string("New name, \"") + name + "\", is not a file name.");
        // The same names in wide form must be refused with the same text, again under the 8-bit
        // tag.
        File::Rename_16(Str_16((dir / "d/a.txt").wstring().c_str()), UTF::To_16(name));
        ExpectOnly("Rename_8", 1, std::string("New name, \"") + name + "\", is not a file name.");
    }
    EXPECT_EQ(Get("d/a.txt"), "A");
    EXPECT_FALSE(fs::exists(dir / "b.txt"));
    // Names that merely look unusual are names.
    File::Rename_8(PathOf("d/a.txt"), Str_8("..b.txt"));
    EXPECT_TRUE(raised.empty());
    EXPECT_EQ(Get("d/..b.txt"), "A");
}

TEST_F(FileTest, MovesTakeTheDescriptorAndCopiesDoNot)
{
    Put("f.txt", "abc");
    File file(PathOf("f.txt"), Mode::READ, Disposition::OPEN);
    // A move passes the open descriptor on and leaves the source invalid, so only one object ever
    // holds it.
    File moved(std::move(file));
    EXPECT_FALSE(file.IsValid());
    EXPECT_FALSE(file.IsMapped());
    EXPECT_TRUE(moved.IsValid());
    EXPECT_EQ(Text(moved.GetFullName()), "f.txt");

    // A copy takes the path and the names derived from it, but is not open.
    File copy(moved);
    EXPECT_FALSE(copy.IsValid());
    EXPECT_EQ(Text(copy.GetPath()), Text(PathOf("f.txt")));
    EXPECT_EQ(Text(copy.GetExtension()), "txt");

    File assigned;
    assigned = std::move(moved);
    EXPECT_FALSE(moved.IsValid());
    // Reading the content shows that the descriptor still works after two moves.
    EXPECT_EQ(Text(assigned.ReadStr_8(3)), "abc");
    EXPECT_TRUE(raised.empty());
}

// One path with the parts expected from it. The name and extension split at the last dot, so
// "archive.tar.gz" gives "archive.tar" and "gz", while ".profile" has an empty name and is all
// extension. A backslash separates folders in "C:\data\img.png", but in "a/b\c.txt", which has a
// forward slash too, it stays part of the name.
struct PathCase
{
    const char* path;
    const char* fullName;
    const char* name;
    const char* ext;
};

const PathCase pathCases[] = {
    {"dir/sub/archive.tar.gz", "archive.tar.gz", "archive.tar", "gz"},
    {"C:\\data\\img.png", "img.png", "img", "png"},
    {"a/b\\c.txt", "b\\c.txt", "b\\c", "txt"},
    {"dir/", "", "", ""},
    {"dir/.profile", ".profile", "", "profile"},
    {"Makefile", "Makefile", "Makefile", ""},
    {"", "", "", ""},
};

// Converts one character at a time, which is right only for ASCII text such as the table holds; it
// does not decode UTF-8.
template <typename T>
Str<T, UInt_64> Widen(const char* text)
{
    std::basic_string<T> wide(text, text + std::strlen(text));
    return Str<T, UInt_64>(wide.c_str());
}

// Widens the expected text rather than narrowing the result, so a wrong wide character cannot be
// lost in a conversion.
template <typename T>
bool Same(const Str<T, UInt_64>& got, const char* want)
{
    return got == Widen<T>(want);
}

TEST(FilePath, ParsersAgreeInEveryWidth)
{
    for (const PathCase& c : pathCases)
    {
        SCOPED_TRACE(c.path);
        EXPECT_TRUE(Same(BaseFile::ParseFullName_8(Str_8(c.path)), c.fullName));
        EXPECT_TRUE(Same(BaseFile::ParseName_8(Str_8(c.path)), c.name));
        EXPECT_TRUE(Same(BaseFile::ParseExt_8(BaseFile::ParseFullName_8(Str_8(c.path))), c.ext));
        EXPECT_TRUE(Same(BaseFile::ParseFullName_16(Widen<Char_16>(c.path)), c.fullName));
        EXPECT_TRUE(Same(BaseFile::ParseName_16(Widen<Char_16>(c.path)), c.name));
        EXPECT_TRUE(Same(BaseFile::ParseExt_16(BaseFile::ParseFullName_16(Widen<Char_16>(c.path))), c.ext));
        EXPECT_TRUE(Same(BaseFile::ParseFullName_32(Widen<Char_32>(c.path)), c.fullName));
        EXPECT_TRUE(Same(BaseFile::ParseName_32(Widen<Char_32>(c.path)), c.name));
        EXPECT_TRUE(Same(BaseFile::ParseExt_32(BaseFile::ParseFullName_32(Widen<Char_32>(c.path))), c.ext));

        // Whether the path can be opened does not matter here: the path and its parts are kept
        // even when the open fails.
        File file{Str_8(c.path), Mode::READ, Disposition::OPEN};
        EXPECT_EQ(Text(file.GetPath()), c.path);
        EXPECT_EQ(Text(file.GetFullName()), c.fullName);
        EXPECT_EQ(Text(file.GetName()), c.name);
        EXPECT_EQ(Text(file.GetExtension()), c.ext);
    }
    // The extension parser does not strip directories itself.
    EXPECT_TRUE(Same(BaseFile::ParseExt_8(Str_8("ver.2/readme")), "2/readme"));
    EXPECT_TRUE(Same(BaseFile::ParseExt_16(Widen<Char_16>("ver.2/readme")), "2/readme"));
    EXPECT_TRUE(Same(BaseFile::ParseExt_32(Widen<Char_32>("ver.2/readme")), "2/readme"));
}

} // namespace
