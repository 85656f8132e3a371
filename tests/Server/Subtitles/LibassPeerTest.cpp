// libass reads the exporter's script header and event lines and renders them.
#include "SubtitlesTestSupport.h"

#include "Vornex/Tindral/Subtitles/ASSExporter.h"

#include <ass/ass.h>
#include <gtest/gtest.h>

#include <cstring>

using namespace SubtitlesTest;
using Vornex::Tindral::Subtitles::ASSExporter;
using Vornex::Tindral::Subtitles::Color;

namespace {

// Holds the libass objects of one test. The renderer and the track are made from the library, so
// it is created first and released last.
class Libass: public ::testing::Test
{
protected:
	void SetUp() override
	{
		library = ass_library_init();
		ASSERT_NE(nullptr, library);
		renderer = ass_renderer_init(library);
		ASSERT_NE(nullptr, renderer);
		track = ass_new_track(library);
		ASSERT_NE(nullptr, track);
	}

	// Runs even when a check in SetUp() stopped it half way, so a pointer may still be null.
	void TearDown() override
	{
		if (track)
			ass_free_track(track);
		if (renderer)
			ass_renderer_done(renderer);
		if (library)
			ass_library_done(library);
	}

	// The header goes in before the event, since it brings the style the event line refers to.
	// libass takes non-const char pointers, hence the local copies.
	void feed(const std::string& header, const std::string& event, long long start, long long duration)
	{
		std::string h = header;
		std::string e = event;
		ass_process_codec_private(track, &h[0], static_cast<int>(h.size()));
		ass_process_chunk(track, &e[0], static_cast<int>(e.size()), start, duration);
	}

	ASS_Library* library = nullptr;
	ASS_Renderer* renderer = nullptr;
	ASS_Track* track = nullptr;
};

TEST_F(Libass, ReadsTheHeaderAndAnEventAndRendersAFrame)
{
	TextAttributes red;
	red.foregroundColor = Color(255, 0, 0);
	red.setMask = TextAttributes::FOREGROUND_COLOR;
	AttributedText subtitle = text({{TextAttributes(), "Hello "}, {merged({bold(), italic()}), "world"},
		{red, "\nagain {\\an8}"}});
	ASSExporter exporter;
	std::string eventText = exporter.attributedTextToString(subtitle);
	feed(exporter.getPrefix(), exporter.getBlockData(subtitle), 1000, 2000);

	ASS_Style* style = nullptr;
	for (int i = 0; i < track->n_styles; ++i)
	{
		if (std::strcmp(track->styles[i].Name, "Default") == 0)
			style = &track->styles[i];
	}
	ASSERT_NE(nullptr, style);
	EXPECT_STREQ("Arial", style->FontName);
	EXPECT_DOUBLE_EQ(38.0, style->FontSize);
	// libass keeps colours as RRGGBBAA with 00 for opaque, so this is opaque white, and the
	// outline below is black, about a quarter transparent.
	EXPECT_EQ(0xFFFFFF00u, style->PrimaryColour);
	EXPECT_EQ(0x0000003Fu, style->OutlineColour);
	EXPECT_EQ(0x0000007Fu, style->BackColour);
	EXPECT_NE(0, style->Bold);
	EXPECT_EQ(0, style->Italic);
	EXPECT_EQ(1, style->BorderStyle);
	EXPECT_DOUBLE_EQ(2.5, style->Outline);
	EXPECT_DOUBLE_EQ(0.0, style->Shadow);
	EXPECT_EQ(2, style->Alignment);
	EXPECT_EQ(20, style->MarginL);
	EXPECT_EQ(20, style->MarginR);
	EXPECT_EQ(20, style->MarginV);
	EXPECT_EQ(800, track->PlayResX);

	ASSERT_EQ(1, track->n_events);
	EXPECT_STREQ(eventText.c_str(), track->events[0].Text);
	// Bold is written as its weight, and red as 0000FF because ASS puts blue first. The line break
	// becomes \N, while the braces in the subtitle text pass through unchanged.
	EXPECT_EQ("Hello {\\b700\\i1}world{\\b0\\i0\\c&H0000FF&}\\Nagain {\\an8}", eventText);
	EXPECT_EQ(1000, track->events[0].Start);
	EXPECT_EQ(2000, track->events[0].Duration);

	ass_set_frame_size(renderer, 640, 360);
	ass_set_storage_size(renderer, 640, 360);
	ass_set_fonts(renderer, nullptr, "sans-serif", ASS_FONTPROVIDER_AUTODETECT, nullptr, 1);
	int changed = 0;
	// The event lasts from 1000 to 3000, so 1500 has to give an image and 3500 below none.
	ASS_Image* image = ass_render_frame(renderer, track, 1500, &changed);
	ASSERT_NE(nullptr, image);
	int pixels = 0;
	// A frame is a linked list of bitmaps. Rows lie stride bytes apart, and only the first w bytes
	// of a row belong to the picture.
	for (ASS_Image* i = image; i; i = i->next)
	{
		for (int y = 0; y < i->h; ++y)
		{
			for (int x = 0; x < i->w; ++x)
				pixels += i->bitmap[y * i->stride + x] != 0;
		}
	}
	EXPECT_GT(pixels, 100);
	EXPECT_EQ(nullptr, ass_render_frame(renderer, track, 3500, &changed));
}

} // namespace
