// A transport stream whose PMT changes version every 20 packets, pushed
// through tsdemux: whatever the versions change, the demuxer keeps only the
// PMT sections its program and streams still use, not one per version.

#include "Support/TsBuilder.h"

#include "QuillonTest/Gst/GStreamerTest.h"

#include <gst/check/gstharness.h>
#include <gst/gst.h>
#ifndef GST_USE_UNSTABLE_API
#define GST_USE_UNSTABLE_API
#endif
#include <gst/mpegts/mpegts.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

using QuillonTest::Bytes;
using QuillonTest::TsBuilder;

namespace {

class TsDemuxPmtVersions: public QuillonTest::GStreamerTest
{
};

// PMT sections posted by the demuxer that are still alive.
struct SectionCount
{
	// Goes up in watchSections and down in sectionFreed, so it is the number of posted PMT
	// sections something still references; pmts only grows.
	std::atomic<int> alive{0};
	std::atomic<int> pmts{0};
};

void sectionFreed(gpointer data, GstMiniObject*)
{
	--static_cast<SectionCount*>(data)->alive;
}

GstBusSyncReply watchSections(GstBus*, GstMessage* message, gpointer data)
{
	auto* count = static_cast<SectionCount*>(data);
	GstMpegtsSection* section = gst_message_parse_mpegts_section(message);
	if (section)
	{
		if (GST_MPEGTS_SECTION_TYPE(section) == GST_MPEGTS_SECTION_PMT)
		{
			++count->pmts;
			++count->alive;
			// A weak reference keeps nothing alive: sectionFreed runs once the last real reference
			// is gone.
			gst_mini_object_weak_ref(GST_MINI_OBJECT_CAST(section), sectionFreed, count);
		}
		// Parsing returned a reference of its own; kept, it would hold alive up for good.
		gst_mpegts_section_unref(section);
	}
	// With GST_BUS_DROP the handler has to release the message, which itself refers to the
	// section.
	gst_message_unref(message);
	return GST_BUS_DROP;
}

using Streams = std::vector<std::pair<std::uint8_t, std::uint16_t>>;

struct Versions
{
	const char* name;
	std::uint16_t pcrPids[2];
	Streams streams[2];
};

TEST_F(TsDemuxPmtVersions, AlternatingVersionsKeepOnlyTheSectionsInUse)
{
	gst_mpegts_initialize();
	const Streams video = {{0x1b, 0x100}};
	const Streams videoAudio = {{0x1b, 0x100}, {0x0f, 0x101}};
	const Versions cases[] = {
		{"same program", {0x100, 0x100}, {video, video}},
		{"a stream in every other version", {0x100, 0x100}, {video, videoAudio}},
		{"another PCR PID in every other version", {0x100, 0x101}, {videoAudio, videoAudio}},
	};
	const int versions = 500;
	for (const Versions& c : cases)
	{
		SCOPED_TRACE(c.name);
		TsBuilder ts;
		ts.psi(0, QuillonTest::patSection(0, {{1, 0x1000}}));
		for (int i = 0; i < versions; ++i)
		{
			// Version numbers alternate 0, 1, 0, so each PMT differs from the one in force, even
			// where the program stays the same.
			const int v = i % 2;
			ts.psi(0x1000, QuillonTest::pmtSection(1, static_cast<std::uint8_t>(v), c.pcrPids[v], c.streams[v]));
			// 19 PCR packets follow each PMT. The clock steps 270000 ticks of 27 MHz, 10 ms, and
			// runs on across versions: version 1 starts at step 19.
			for (int p = 0; p < 19; ++p)
				ts.pcr(c.pcrPids[v], 27000000ull + (i * 19ull + p) * 270000);
		}

		GstHarness* h = gst_harness_new_with_padnames("tsdemux", "sink", nullptr);
		// Handler and weak references hold a raw pointer to this, so it has to outlive the
		// harness.
		SectionCount count;
		GstBus* bus = gst_bus_new();
		gst_bus_set_sync_handler(bus, watchSections, &count, nullptr);
		gst_element_set_bus(h->element, bus);
		gst_harness_set_src_caps_str(h, "video/mpegts, systemstream=(boolean)true, packetsize=(int)188");
		for (size_t at = 0; at < ts.data.size(); at += 188 * 20)
		{
			const size_t size = std::min<size_t>(188 * 20, ts.data.size() - at);
			gst_harness_push(h, gst_buffer_new_memdup(ts.data.data() + at, size));
		}
		// Shows that every version was really seen; without it the limit below could hold because
		// nothing was posted.
		EXPECT_EQ(versions, count.pmts.load());
		// Measured while the demuxer still runs; one section kept per version would give about
		// 500.
		EXPECT_LE(count.alive.load(), 2);

		gst_element_set_bus(h->element, nullptr);
		gst_object_unref(bus);
		gst_harness_teardown(h);
		// After the teardown no section may be left, and so no callback can reach count once it
		// goes out of scope.
		EXPECT_EQ(0, count.alive.load());
	}
}

} // namespace
