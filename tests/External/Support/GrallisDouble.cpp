// grallis-double MODE [STREAM]: a stand-in for the encoder program in the
// client's tests.
//   exit:N      ends at once with code N
//   frames S    writes a 20,000,000-byte frame, then a close atom for stream
//               S, then waits for the end of its input
//   wait        waits for the end of its input, then ends with 0

#include "Vornex/Tindral/External/Frame.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

using namespace Vornex::Tindral::External;

namespace {

void drainInput()
{
	char scratch[4096];
	while (::read(0, scratch, sizeof(scratch)) > 0)
	{
	}
}

} // namespace

int main(int argc, char** argv)
{
	const std::string mode = argc > 1 ? argv[1] : "";
	if (mode.compare(0, 5, "exit:") == 0)
		return std::atoi(mode.c_str() + 5);
	if (mode == "frames" && argc > 2)
	{
		const Poco::UInt32 big = 20000000;
		Frame::writeFully(1, &big, 4);
		const std::vector<char> junk(1 << 16, 'j');
		for (std::size_t left = big - 4; left > 0;)
		{
			const std::size_t part = left < junk.size() ? left : junk.size();
			Frame::writeFully(1, junk.data(), part);
			left -= part;
		}
		const std::vector<char> close = Frame::encode(CloseStreamAtom(argv[2]));
		Frame::writeFully(1, close.data(), close.size());
	}
	drainInput();
	return 0;
}
