#include "LoggingTestSupport.h"

#include "Vornex/Tindral/Core/ConsoleLogPostProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using Vornex::Foundation::String;
using Vornex::Tindral::Core::ConsoleLogPostProcessor;

namespace {

// While set, whoever reads a pipe holds its bytes for a while before the
// read returns them: the post-processor's reader has taken them from the
// pipe but not yet passed them on.
std::atomic<bool> holdPipeReads(false);

} // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t size)
{
	using Read = ssize_t (*)(int, void*, size_t);
	static const Read real = reinterpret_cast<Read>(::dlsym(RTLD_NEXT, "read"));
	const ssize_t n = real(fd, buffer, size);
	struct stat status;
	if (n > 0 && holdPipeReads && ::fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode))
		std::this_thread::sleep_for(std::chrono::milliseconds(200));
	return n;
}

namespace {

// The post-processor stays for the life of the process: its saved standard
// error is a file of this test process, installed once.
std::string& savedErrorPath()
{
	static std::string path = []
	{
		static QuillonTest::TempDir dir("stderr-post");
		std::string file = dir.file("saved-stderr.txt");
		int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		std::fflush(stderr);
		::dup2(fd, 2);
		::close(fd);
		ConsoleLogPostProcessor::init();
		return file;
	}();
	return path;
}

void writeToStandardError(const std::string& text)
{
	ssize_t written = ::write(2, text.data(), text.size());
	ASSERT_EQ(static_cast<ssize_t>(text.size()), written);
}

bool savedErrorContains(const std::string& text)
{
	return LoggingTest::waitUntil([&] { return QuillonTest::readFile(savedErrorPath()).find(text) != std::string::npos; });
}

int noiseCalls = 0;

void dropNoise(String& line)
{
	++noiseCalls;
	if (line.find("noise") != String::npos)
		line.clear();
}

void shout(String& line)
{
	if (line.compare(0, 6, "shout ") == 0)
		line = "SHOUT " + line.substr(6);
}

void unregisterShout(String& line)
{
	if (line.find("unregister shout") != String::npos)
		ConsoleLogPostProcessor::unregisterStandardErrorCallback(&shout);
}

} // namespace

TEST(ConsoleLogPostProcessorTest, FiltersChangeOrDropLines)
{
	savedErrorPath();
	ConsoleLogPostProcessor::registerStandardErrorCallback(&dropNoise);
	ConsoleLogPostProcessor::registerStandardErrorCallback(&shout);
	std::size_t before = QuillonTest::readFile(savedErrorPath()).size();

	writeToStandardError("plain line\n");
	writeToStandardError("some noise here\n");
	writeToStandardError("\n");
	writeToStandardError("shout it\n");
	writeToStandardError("held ");
	writeToStandardError("back\nlast\n");
	ASSERT_TRUE(savedErrorContains("last\n"));
	EXPECT_EQ("plain line\n\nSHOUT it\nheld back\nlast\n", QuillonTest::readFile(savedErrorPath()).substr(before));

	ConsoleLogPostProcessor::unregisterStandardErrorCallback(&dropNoise);
	ConsoleLogPostProcessor::unregisterStandardErrorCallback(&shout);
}

TEST(ConsoleLogPostProcessorTest, RegistrationsCountAndListIsCopiedPerLine)
{
	savedErrorPath();
	ConsoleLogPostProcessor::registerStandardErrorCallback(&dropNoise);
	ConsoleLogPostProcessor::registerStandardErrorCallback(&dropNoise);
	noiseCalls = 0;
	writeToStandardError("twice one\n");
	ASSERT_TRUE(savedErrorContains("twice one\n"));
	EXPECT_EQ(2, noiseCalls);

	ConsoleLogPostProcessor::unregisterStandardErrorCallback(&dropNoise);
	writeToStandardError("twice two\n");
	ASSERT_TRUE(savedErrorContains("twice two\n"));
	EXPECT_EQ(3, noiseCalls);
	ConsoleLogPostProcessor::unregisterStandardErrorCallback(&dropNoise);
	ConsoleLogPostProcessor::unregisterStandardErrorCallback(&dropNoise); // not registered: nothing happens

	// A filter removed while a line is processed still sees that line.
	ConsoleLogPostProcessor::registerStandardErrorCallback(&unregisterShout);
	ConsoleLogPostProcessor::registerStandardErrorCallback(&shout);
	writeToStandardError("shout unregister shout\n");
	writeToStandardError("shout again\n");
	ASSERT_TRUE(savedErrorContains("shout again\n"));
	EXPECT_NE(std::string::npos, QuillonTest::readFile(savedErrorPath()).find("SHOUT unregister shout\n"));
	ConsoleLogPostProcessor::unregisterStandardErrorCallback(&unregisterShout);
}

TEST(ConsoleLogPostProcessorTest, AFlushWaitsForWhatTheReaderTookFromThePipeButHasNotPassedOn)
{
	// The program's last words (a refusal to start) go out this way just
	// before it exits.
	savedErrorPath();
	holdPipeReads = true;
	writeToStandardError("last words\n");
	ConsoleLogPostProcessor::flush();
	const std::string saved = QuillonTest::readFile(savedErrorPath());
	holdPipeReads = false;
	EXPECT_NE(std::string::npos, saved.find("last words\n"));
	ASSERT_TRUE(savedErrorContains("last words\n"));
}
