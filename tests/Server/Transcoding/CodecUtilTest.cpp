/*
 * Checks which Mac models count as able to encode in hardware, how a missing codec is reported,
 * and what the codec status says on the test machine. A report goes two ways: to the registered
 * delegates, and as a flag into ManagerState, which the tests read from its updates. The CodecUtil
 * instance and ManagerState are shared by the process, so the report test clears the flag before
 * it ends.
 */
#include "Vornex/Tindral/Transcoding/CodecUtil.h"

#include "QuillonTest/Gst/GStreamerTest.h"
#include "QuillonTest/LogCapture.h"
#include "Vornex/Tindral/Core/InfoUtil.h"
#include "Vornex/Tindral/Model/ManagerState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Vornex::Foundation::String;
using Vornex::Tindral::Core::InfoUtil;
using Vornex::Tindral::Model::ManagerState;
using Vornex::Tindral::Transcoding::CodecUtil;

namespace {

class Listener: public CodecUtil::MissingCodecDelegate
{
public:
	void missingCodecReported(const String& codecs) override
	{
		reports.push_back(codecs);
	}

	std::vector<std::string> reports;
};

// Fresh counters make each call ask for the state as a new stream would. If there is no update the
// result is a null value, which equals neither true nor false, so a comparison fails.
Json::Value codecMissing()
{
	ManagerState::SentCounters sent;
	const Json::Value update = ManagerState::instance().collectUpdate(sent, true, 0, 0);
	return update.isObject() ? update["codecMissing"] : Json::Value();
}

class CodecStatus: public QuillonTest::GStreamerTest
{
};

} // namespace

TEST(CodecModel, HardwareVerdictByModel)
{
	// The major number decides, with a limit for each family: MacBookPro7 is not capable and
	// MacBookPro8 is. Plain MacBook and Xserve are refused whatever their number. A text that does
	// not match the pattern, such as "iMac12" without a comma, counts as capable.
	struct Case
	{
		const char* model;
		bool capable;
	};
	const Case cases[] = {
		{"MacBookPro7,1", false}, {"MacBookPro8,1", true}, {"iMac11,3", false}, {"iMac12,1", true},
		{"Macmini4,1", false}, {"Macmini5,1", true}, {"MacPro5,1", false}, {"MacPro6,1", true},
		{"MacBookAir3,2", false}, {"MacBookAir4,1", true}, {"MacBook1,1", false}, {"MacBook99,9", false},
		{"Xserve3,1", false}, {"Xserve,", false}, {"PowerBook5,1", true}, {"iMac12", true}, {"", true},
		{"iMac,1", false}, // no major number counts as 0
		{"x86_64 iMac11,2", false}, // unanchored: the first match counts
	};
	for (const Case& c : cases)
		EXPECT_EQ(c.capable, CodecUtil::modelSupportsHardwareAcceleration(c.model)) << c.model;
}

TEST_F(CodecStatus, MissingCodecReportRaisesTheFlagUnlessSwitchedOff)
{
	CodecUtil& util = *CodecUtil::instance();
	Listener listener;
	util.addMissingCodecDelegate(&listener);
	// Registered twice on purpose: each report then arrives twice, and the single removal below
	// has to take out both entries.
	util.addMissingCodecDelegate(&listener);

	util.clearMissingCodecReport(false);
	EXPECT_EQ(Json::Value(false), codecMissing());
	EXPECT_FALSE(InfoUtil::instance()->disableMissingCodecReport());
	util.reportMissingCodec("AAC, VC-1");
	EXPECT_EQ(Json::Value(true), codecMissing());
	// Only loopback streams (the menu-bar application) see the flag.
	ManagerState::SentCounters remote;
	EXPECT_FALSE(ManagerState::instance().collectUpdate(remote, false, 0, 0).isMember("codecMissing"));
	EXPECT_EQ((std::vector<std::string>{"AAC, VC-1", "AAC, VC-1"}), listener.reports);

	// Switched off: the flag stays, the listeners still hear.
	util.clearMissingCodecReport(true);
	EXPECT_EQ(Json::Value(false), codecMissing());
	EXPECT_TRUE(InfoUtil::instance()->disableMissingCodecReport());
	listener.reports.clear();
	util.reportMissingCodec("DTS");
	EXPECT_EQ(Json::Value(false), codecMissing());
	EXPECT_EQ(2u, listener.reports.size());

	// The listener lives on the stack while the instance outlives the test, so it must be removed
	// before the test returns.
	util.removeMissingCodecDelegate(&listener);
	util.clearMissingCodecReport(false);
	listener.reports.clear();
	util.reportMissingCodec("DTS");
	EXPECT_TRUE(listener.reports.empty());
	EXPECT_EQ(Json::Value(true), codecMissing());
	util.clearMissingCodecReport(false);
}

TEST_F(CodecStatus, VlcButNoHardwareEncoderHere)
{
	// Debian's VLC 3.0 is installed (scripts/install-deps.sh); the VLC
	// tests cover a machine without it.
	EXPECT_EQ(1, CodecUtil::instance()->getVLCStatus());

	// Discards lines logged earlier, so that only the verdict of the object below is counted.
	QuillonTest::LogCapture::instance().take();
	// A separate object is used because the shared instance may already have logged its verdict.
	CodecUtil util;
	EXPECT_FALSE(util.hardwareAcceleratedTranscodingAvailable());
	EXPECT_FALSE(util.hardwareAcceleratedTranscodingAvailable());
	// The verdict is logged once, not on every call.
	std::vector<QuillonTest::LoggedLine> lines = QuillonTest::LogCapture::instance().take("transcoding.codecUtil");
	int verdicts = 0;
	for (const auto& line : lines)
	{
		if (line.text.find("hardware accelerated transcoding is not available") != std::string::npos)
		{
			++verdicts;
			// Registered, but without a VA-API device it refuses to start.
			EXPECT_NE(std::string::npos, line.text.find("vtenc_h264_hw does not open")) << line.text;
		}
	}
	EXPECT_EQ(1, verdicts);
}
