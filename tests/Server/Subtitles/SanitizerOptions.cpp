// Sanitizer settings of the subtitle tests that start GStreamer.
//
// GLib keeps its first quark table (16 KiB, allocated in a library
// constructor) when GStreamer's quarks make it grow: a leak by design that
// LeakSanitizer reports at exit. Only allocations made under the dynamic
// loader's start-up are suppressed; the slow unwinder is needed to see
// that frame through GLib, which is built without frame pointers.
extern "C" const char* __asan_default_options()
{
	return "fast_unwind_on_malloc=0";
}

extern "C" const char* __lsan_default_suppressions()
{
	return "leak:_dl_init\n";
}
