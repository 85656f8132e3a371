// cachedfilesrc: the bytes as filesrc reads them, random access in pull
// mode, the error texts for files it cannot read, FIFOs and devices refused
// without waiting, and a growing file whose size is taken at most once per
// 10 seconds.

#include "CachedFileSrc/cachedfilesrc.h"

#include "QuillonTest/Gst/GStreamerTest.h"
#include "QuillonTest/Gst/PipelineRunner.h"
#include "QuillonTest/TempDir.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <vector>

using QuillonTest::PipelineRunner;
using QuillonTest::PipelineResult;
using QuillonTest::TempDir;

namespace {

// The same seed gives the same bytes on each run, so a failure can be repeated, and different
// seeds keep two blocks distinguishable.
std::string randomBytes(size_t size, unsigned seed)
{
	std::mt19937 random(seed);
	std::string bytes(size, '\0');
	for (char& c : bytes)
		c = static_cast<char>(random());
	return bytes;
}

// The stream is closed on return, so the bytes are in the file before the caller lets a pipeline
// read on.
void appendFile(const std::string& path, const std::string& content)
{
	std::ofstream out(path, std::ios::binary | std::ios::app);
	out << content;
}

// The count includes the entries "." and ".." and the descriptor of the directory being read, so
// only the difference between two calls has a meaning.
int openDescriptors()
{
	int count = 0;
	if (DIR* dir = opendir("/proc/self/fd"))
	{
		while (readdir(dir))
			++count;
		closedir(dir);
	}
	return count;
}

// Holds copies of the texts, so it stays valid after the message and the pipeline are gone.
// Without an error message on the bus, all fields but failed keep their defaults.
struct StartError
{
	bool failed = false;
	GQuark domain = 0;
	int code = 0;
	std::string message;
	std::string debug;
};

// Takes the element from NULL to PAUSED in a pipeline with a fake sink and
// reports the error it posts.
StartError startError(const std::string& location)
{
	GstElement* pipeline = gst_pipeline_new(nullptr);
	GstElement* source = gst_element_factory_make("cachedfilesrc", nullptr);
	GstElement* sink = gst_element_factory_make("fakesink", nullptr);
	// The bin takes over the floating references of both elements, so releasing the pipeline at
	// the end frees them too.
	gst_bin_add_many(GST_BIN(pipeline), source, sink, nullptr);
	gst_element_link(source, sink);
	g_object_set(source, "location", location.c_str(), nullptr);
	StartError result;
	// The file is opened during this call, so a file that cannot be read has to fail here and not
	// later in the streaming thread.
	result.failed = gst_element_set_state(pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE;
	GstBus* bus = gst_element_get_bus(pipeline);
	// Does not wait: the error must already be on the bus when the state change returns.
	if (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR))
	{
		GError* error = nullptr;
		gchar* debug = nullptr;
		gst_message_parse_error(message, &error, &debug);
		result.domain = error->domain;
		result.code = error->code;
		result.message = error->message;
		// The debug text may be null, from which a std::string must not be built.
		result.debug = debug ? debug : "";
		g_error_free(error);
		g_free(debug);
		gst_message_unref(message);
	}
	gst_object_unref(bus);
	// GStreamer requires elements to be in the NULL state before their last reference goes.
	gst_element_set_state(pipeline, GST_STATE_NULL);
	gst_object_unref(pipeline);
	return result;
}

// Without the capability to bypass file modes for the calling thread (the
// source opens its file in the thread that changes its state), so that a
// mode-000 file is unreadable for root too.
class WithoutFileModeOverride
{
public:
	WithoutFileModeOverride()
	{
		// Version 3 describes the capabilities in two 32-bit words, hence the arrays of two. A pid
		// of 0 means the calling thread, so other threads keep theirs.
		_header.version = _LINUX_CAPABILITY_VERSION_3;
		_header.pid = 0;
		syscall(SYS_capget, &_header, _saved);
		__user_cap_data_struct reduced[2];
		std::memcpy(reduced, _saved, sizeof(reduced));
		// Both capabilities have numbers below 32 and so lie in the first word. Only the effective
		// set loses them; they stay in the permitted set, without which the destructor could not
		// raise them again.
		reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
		syscall(SYS_capset, &_header, reduced);
	}
	~WithoutFileModeOverride() { syscall(SYS_capset, &_header, _saved); }

private:
	__user_cap_header_struct _header;
	__user_cap_data_struct _saved[2];
};

class CachedFileSrcTest: public QuillonTest::GStreamerTest
{
protected:
	// The pipeline has ended when the file is read back. filesink truncates an existing file, so
	// the same target can serve one size after another.
	std::string copyWith(const char* source, const std::string& from, const std::string& to)
	{
		const PipelineResult result = PipelineRunner::run(std::string(source) + " location=\"" + from
			+ "\" ! filesink location=\"" + to + "\"", 20000);
		EXPECT_TRUE(result.eos) << source << ": " << result.errorText;
		return QuillonTest::readFile(to);
	}

	TempDir dir{"cachedfilesrc"};
};

} // namespace

TEST_F(CachedFileSrcTest, ReadsTheSameBytesAsFilesrc)
{
	// The sizes cover an empty file, which must end normally and not as an error, a single byte,
	// one full block of 4096, a size that ends in a partial block (12411) and a larger file.
	for (size_t size : {size_t(0), size_t(1), size_t(4096), size_t(3 * 4096 + 123), size_t(1 << 20)})
	{
		const std::string file = dir.file("in-" + std::to_string(size));
		const std::string content = randomBytes(size, static_cast<unsigned>(size));
		QuillonTest::writeFile(file, content);
		const std::string ours = copyWith("cachedfilesrc", file, dir.file("ours"));
		const std::string stock = copyWith("filesrc", file, dir.file("stock"));
		EXPECT_EQ(stock.size(), ours.size()) << size;
		// Compared as a bool, so that a failure does not print up to a megabyte of random bytes.
		EXPECT_TRUE(stock == ours && ours == content) << size;
	}
}

TEST_F(CachedFileSrcTest, RandomAccessInPullMode)
{
	const std::string file = dir.file("random");
	const std::string content = randomBytes(100000, 7);
	QuillonTest::writeFile(file, content);
	GstElement* source = gst_element_factory_make("cachedfilesrc", nullptr);
	EXPECT_EQ(-1, GST_CACHED_FILE_SRC(source)->fd) << "no descriptor is \"none\" as -1, never stdin";
	g_object_set(source, "location", file.c_str(), nullptr);
	ASSERT_EQ(GST_STATE_CHANGE_SUCCESS, gst_element_set_state(source, GST_STATE_READY));
	GstPad* pad = gst_element_get_static_pad(source, "src");
	// Activating the pad by hand in pull mode starts the source without a pipeline, and
	// deactivating it stops the source again, which the descriptor check after the loop relies on.
	ASSERT_TRUE(gst_pad_activate_mode(pad, GST_PAD_MODE_PULL, TRUE));

	// The order matters: the reads jump forward to 50000 and back to 10, and the last one shows
	// that the source still delivers after it has reported EOS. At 99000 only 1000 of the 4096
	// bytes exist, which is still GST_FLOW_OK.
	struct Read
	{
		guint64 offset;
		guint length;
		GstFlowReturn flow;
		size_t size;
	} reads[] = {
		{0, 4096, GST_FLOW_OK, 4096},
		{4096, 4096, GST_FLOW_OK, 4096},
		{50000, 1000, GST_FLOW_OK, 1000},
		{10, 20, GST_FLOW_OK, 20},
		{99000, 4096, GST_FLOW_OK, 1000},    // short at the end
		{100000, 4096, GST_FLOW_EOS, 0},
		{99999, 1, GST_FLOW_OK, 1},
	};
	for (const Read& r : reads)
	{
		GstBuffer* buffer = nullptr;
		ASSERT_EQ(r.flow, gst_pad_get_range(pad, r.offset, r.length, &buffer)) << r.offset;
		if (r.flow != GST_FLOW_OK)
			continue;
		std::string bytes(gst_buffer_get_size(buffer), '\0');
		gst_buffer_extract(buffer, 0, bytes.data(), bytes.size());
		EXPECT_EQ(r.size, bytes.size()) << r.offset;
		EXPECT_TRUE(bytes == content.substr(r.offset, r.size)) << r.offset;
		EXPECT_EQ(r.offset, GST_BUFFER_OFFSET(buffer));
		// The end offset follows the bytes delivered and not those requested, so the short read
		// ends at 100000.
		EXPECT_EQ(r.offset + r.size, GST_BUFFER_OFFSET_END(buffer));
		gst_buffer_unref(buffer);
	}
	ASSERT_TRUE(gst_pad_activate_mode(pad, GST_PAD_MODE_PULL, FALSE));
	EXPECT_EQ(-1, GST_CACHED_FILE_SRC(source)->fd) << "closed at stop";
	gst_object_unref(pad);
	gst_element_set_state(source, GST_STATE_NULL);
	gst_object_unref(source);
}

TEST_F(CachedFileSrcTest, FilesItCannotReadGiveTheirErrors)
{
	const std::string missing = dir.file("missing.mp4");
	const std::string unreadable = dir.file("unreadable.mp4");
	QuillonTest::writeFile(unreadable, "data");
	::chmod(unreadable.c_str(), 0);
	const std::string folder = dir.file("folder");
	::mkdir(folder.c_str(), 0700);
	const std::string socketPath = dir.file("socket");
	// Binding the socket creates its entry in the file system; it needs no listener for this test.
	const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
	sockaddr_un address = {};
	address.sun_family = AF_UNIX;
	// The address was zeroed and one byte is held back, so the path stays terminated.
	std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
	ASSERT_EQ(0, ::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof(address)));

	// GStreamer's default text for this code can be translated, so it is fetched at run time and
	// not written out.
	gchar* defaultText = gst_error_get_message(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NOT_FOUND);
	const std::string notFound = defaultText;
	g_free(defaultText);

	struct Case
	{
		std::string location;
		int code;
		std::string message;
		std::string debug;
	} cases[] = {
		{"", GST_RESOURCE_ERROR_NOT_FOUND, "No file name specified for reading.", ""},
		{missing, GST_RESOURCE_ERROR_NOT_FOUND, notFound, "No such file \"" + missing + "\""},
		{unreadable, GST_RESOURCE_ERROR_OPEN_READ, "Could not open file \"" + unreadable + "\" for reading.",
			"system error: Permission denied"},
		{folder, GST_RESOURCE_ERROR_OPEN_READ, "\"" + folder + "\" is a directory.", ""},
		{socketPath, GST_RESOURCE_ERROR_OPEN_READ, "File \"" + socketPath + "\" is a socket.", ""},
	};
	for (const Case& c : cases)
	{
		const int before = openDescriptors();
		StartError error;
		{
			// Must live in the thread that calls startError, since capabilities belong to a
			// thread. The block ends before the checks, so they run with the saved capabilities
			// again.
			WithoutFileModeOverride unprivileged;
			error = startError(c.location);
		}
		EXPECT_TRUE(error.failed) << c.location;
		EXPECT_EQ(GST_RESOURCE_ERROR, error.domain) << c.location;
		EXPECT_EQ(c.code, error.code) << c.location;
		EXPECT_EQ(c.message, error.message) << c.location;
		// GStreamer puts the source position in front of the debug text, so the expected part is
		// searched for. An empty expectation means that no failed system call is reported.
		if (c.debug.empty())
			EXPECT_EQ(std::string::npos, error.debug.find("system error")) << error.debug;
		else
			EXPECT_NE(std::string::npos, error.debug.find(c.debug)) << error.debug;
		EXPECT_EQ(before, openDescriptors()) << "no descriptor left open for " << c.location;
	}
	::close(listening);
}

TEST_F(CachedFileSrcTest, AFifoOrADeviceFailsTheStartAtOnce)
{
	// The location comes from clients: a FIFO without writer must not hold
	// the thread that starts the pipeline, and a device is no media file.
	const std::string fifo = dir.file("fifo.mp4");
	ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
	for (const std::string& location : {fifo, std::string("/dev/zero")})
	{
		const int before = openDescriptors();
		// The start runs in its own thread so that a blocked open can be noticed. The future's
		// destructor waits for that thread, so a blocked start must be released before this scope
		// is left.
		std::future<StartError> started = std::async(std::launch::async, [&] { return startError(location); });
		if (started.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
		{
			// It waits in open() for a writer: give it one, so the test ends.
			const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
			// The writer stays open until the start has returned, since the other thread still
			// uses location.
			started.wait();
			::close(writer);
			FAIL() << location << ": the start waited for a writer";
		}
		const StartError error = started.get();
		EXPECT_TRUE(error.failed) << location;
		EXPECT_EQ(GST_RESOURCE_ERROR, error.domain) << location;
		EXPECT_EQ(GST_RESOURCE_ERROR_OPEN_READ, error.code) << location;
		EXPECT_EQ("\"" + location + "\" is not a regular file.", error.message);
		EXPECT_EQ(before, openDescriptors()) << "no descriptor left open for " << location;
	}
}

TEST_F(CachedFileSrcTest, AGrowingFileIsSeenWhenTheCachedSizeExpires)
{
	// Both rounds append 8192 bytes after the size was taken. With a fresh size the source stops
	// at 8192 bytes; with an expired one it looks again and delivers all 16384.
	for (bool expire : {false, true})
	{
		const std::string file = dir.file(expire ? "growing-expired" : "growing");
		QuillonTest::writeFile(file, randomBytes(8192, 1));
		const std::string out = dir.file("out");
		GstElement* pipeline = gst_parse_launch(("cachedfilesrc name=src location=\"" + file
			+ "\" ! filesink location=\"" + out + "\"").c_str(), nullptr);
		ASSERT_NE(nullptr, pipeline);
		ASSERT_NE(GST_STATE_CHANGE_FAILURE, gst_element_set_state(pipeline, GST_STATE_PAUSED));
		// Waits until the pipeline is paused, so that the size is cached before the file grows.
		// Appending earlier could let the source see the larger file at once.
		ASSERT_EQ(GST_STATE_CHANGE_SUCCESS, gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND));
		appendFile(file, randomBytes(8192, 2));
		GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "src");
		EXPECT_EQ(8192u, GST_CACHED_FILE_SRC(source)->cached_size);
		if (expire) // as if 10 s had passed since the size was taken
			GST_CACHED_FILE_SRC(source)->cached_at -= 11 * G_USEC_PER_SEC;
		gst_object_unref(source);
		const PipelineResult result = PipelineRunner::run(pipeline, 20000);
		gst_object_unref(pipeline);
		EXPECT_TRUE(result.eos) << result.errorText;
		EXPECT_EQ(expire ? 16384u : 8192u, QuillonTest::readFile(out).size()) << "expired " << expire;
	}
}

TEST_F(CachedFileSrcTest, LocationIsKeptWhileAFileIsOpen)
{
	const std::string file = dir.file("kept");
	QuillonTest::writeFile(file, randomBytes(100000, 4));
	GstElement* pipeline = gst_parse_launch(("cachedfilesrc name=src location=\"" + file + "\" ! fakesink").c_str(),
		nullptr);
	ASSERT_NE(GST_STATE_CHANGE_FAILURE, gst_element_set_state(pipeline, GST_STATE_PAUSED));
	gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND);
	GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "src");
	// The source ignores the new location while its file is open, and the property goes on
	// reporting the file in use.
	g_object_set(source, "location", "/elsewhere", nullptr);
	gchar* location = nullptr;
	g_object_get(source, "location", &location, nullptr);
	EXPECT_EQ(file, location);
	g_free(location);
	// Going back to READY closes the file, after which the location can be changed again.
	gst_element_set_state(pipeline, GST_STATE_READY);
	g_object_set(source, "location", "/elsewhere", nullptr);
	g_object_get(source, "location", &location, nullptr);
	EXPECT_STREQ("/elsewhere", location);
	g_free(location);
	gst_object_unref(source);
	gst_element_set_state(pipeline, GST_STATE_NULL);
	gst_object_unref(pipeline);
}
