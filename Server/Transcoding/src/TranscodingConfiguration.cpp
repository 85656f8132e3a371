/*
 * Gives encoder settings for a picture size, taken from a small table and interpolated by pixel
 * count between its rows.
 */
#include "Vornex/Tindral/Transcoding/TranscodingConfiguration.h"

#include <cmath>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

namespace {

struct Row
{
	int width;
	int height;
	int values[8];
};

// The heights are those of wide-screen pictures (570, 840), not 720/1080.
const Row ROWS[] = {
	{640, 480, {12, 12, 5000, 5000, 3000, 3000, 16, 16}},
	{720, 576, {12, 12, 5000, 5000, 4500, 4500, 16, 16}},
	{1280, 570, {15, 15, 10000, 10000, 7000, 7000, 20, 19}},
	{1920, 840, {19, 17, 15000, 20000, 9000, 12500, 21, 17}}};

const int ROW_COUNT = sizeof(ROWS) / sizeof(ROWS[0]);

long long pixelsOf(const Row& row)
{
	// Widened before multiplying, so that large sizes do not overflow an int.
	return static_cast<long long>(row.width) * row.height;
}

} // namespace

// Relies on the rows being in ascending order of pixels: lower ends as the last smaller row and
// upper as the first larger one. Sizes beyond either end get that end's values.
int TranscodingConfiguration::fieldForResolution(int width, int height, Field field)
{
	const long long pixels = static_cast<long long>(width) * height;
	const Row* lower = nullptr;
	const Row* upper = nullptr;
	for (const Row& row : ROWS)
	{
		if (pixelsOf(row) == pixels)
			return row.values[field];
		if (pixelsOf(row) < pixels)
			lower = &row;
		else if (!upper)
			upper = &row;
	}
	if (!lower)
		return ROWS[0].values[field];
	if (!upper)
		return ROWS[ROW_COUNT - 1].values[field];
	// For 1600x700 and values[2], 1,120,000 pixels lie 0.442 of the way from 729,600 to 1,612,800,
	// so 10000 and 15000 give 12210.
	const float t = static_cast<float>(pixels - pixelsOf(*lower)) / static_cast<float>(pixelsOf(*upper) - pixelsOf(*lower));
	const float value = t * static_cast<float>(upper->values[field] - lower->values[field]) + static_cast<float>(lower->values[field]);
	return static_cast<int>(std::round(value));
}

} } } // namespace Vornex::Tindral::Transcoding
