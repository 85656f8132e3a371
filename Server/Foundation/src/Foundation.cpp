// The library's version; gives the static library a translation unit of its own.
namespace Vornex {
namespace Foundation {
const char* foundationVersion()
{
	return "2.1.0";
}
} }
