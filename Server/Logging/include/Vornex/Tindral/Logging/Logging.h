#ifndef Vornex_Tindral_Logging_Logging_INCLUDED
#define Vornex_Tindral_Logging_Logging_INCLUDED

// The logging vocabulary of every class.
//
//   class Server
//   {
//       VXF_LOGGING_CATEGORY("core.server")
//   public:
//       void start()
//       {
//           VXF_LOG_INFO("listening on port %d", port);
//       }
//       static void check()
//       {
//           VXF_LOG_ERROR_STATIC("bad state %s", text.c_str());
//       }
//   };
//
// VXF_LOGGING_CATEGORY adds vxf_getLoggingCategoryStatic(),
// vxf_getLoggingTagStatic() and vxf_getLoggingTag(); the statements without
// _STATIC pass the object and vxf_getLoggingTag() (member functions), those
// with _STATIC a null object and vxf_getLoggingTagStatic() (static member
// functions). A class with a tag of its own (a session, a pipeline) uses
// VXF_LOGGING_CATEGORY_CUSTOM_TAG and declares
//   Vornex::Tindral::Logging::Tag vxf_getLoggingTag() const;
// itself. Formats follow printf.

#include "Vornex/Platform/SpinLock.h"
#include "Vornex/Tindral/Logging/Category.h"
#include "Vornex/Tindral/Logging/CategoryManager.h"
#include "Vornex/Tindral/Logging/LoggingAdapter.h"
#include "Vornex/Tindral/Logging/Message.h"
#include "Vornex/Tindral/Logging/Tag.h"

#define VXF_LOGGING_CATEGORY_CUSTOM_TAG(categoryName) \
public: \
	static ::Vornex::Tindral::Logging::Category& vxf_getLoggingCategoryStatic() \
	{ \
		static ::Vornex::Tindral::Logging::Category* category = nullptr; \
		::Vornex::Platform::SpinLockGuard vxf_guard(vxf_loggingCategorySpinLock); \
		if (!category) \
			category = &::Vornex::Tindral::Logging::CategoryManager::instance().getCategory(categoryName); \
		return *category; \
	} \
	static ::Vornex::Tindral::Logging::Tag vxf_getLoggingTagStatic() \
	{ \
		return ::Vornex::Tindral::Logging::Tag(); \
	} \
private: \
	static inline ::Vornex::Platform::SpinLock vxf_loggingCategorySpinLock;

#define VXF_LOGGING_CATEGORY(categoryName) \
	VXF_LOGGING_CATEGORY_CUSTOM_TAG(categoryName) \
public: \
	::Vornex::Tindral::Logging::Tag vxf_getLoggingTag() const \
	{ \
		return ::Vornex::Tindral::Logging::Tag(); \
	} \
private:

#define VXF_LOG(priority, ...) \
	::Vornex::Tindral::Logging::LoggingAdapter(vxf_getLoggingCategoryStatic(), (priority), __FILE__, __LINE__, \
		__func__, __PRETTY_FUNCTION__, static_cast<const void*>(this), vxf_getLoggingTag())(__VA_ARGS__)

#define VXF_LOG_STATIC(priority, ...) \
	::Vornex::Tindral::Logging::LoggingAdapter(vxf_getLoggingCategoryStatic(), (priority), __FILE__, __LINE__, \
		__func__, __PRETTY_FUNCTION__, nullptr, vxf_getLoggingTagStatic())(__VA_ARGS__)

#define VXF_LOG_ERROR(...) VXF_LOG(::Vornex::Tindral::Logging::Message::PRIO_ERROR, __VA_ARGS__)
#define VXF_LOG_WARN(...) VXF_LOG(::Vornex::Tindral::Logging::Message::PRIO_WARNING, __VA_ARGS__)
#define VXF_LOG_FIXME(...) VXF_LOG(::Vornex::Tindral::Logging::Message::PRIO_FIXME, __VA_ARGS__)
#define VXF_LOG_INFO(...) VXF_LOG(::Vornex::Tindral::Logging::Message::PRIO_INFO, __VA_ARGS__)
#define VXF_LOG_DEBUG(...) VXF_LOG(::Vornex::Tindral::Logging::Message::PRIO_DEBUG, __VA_ARGS__)
#define VXF_LOG_LOG(...) VXF_LOG(::Vornex::Tindral::Logging::Message::PRIO_LOG, __VA_ARGS__)
#define VXF_LOG_TRACE(...) VXF_LOG(::Vornex::Tindral::Logging::Message::PRIO_TRACE, __VA_ARGS__)

#define VXF_LOG_ERROR_STATIC(...) VXF_LOG_STATIC(::Vornex::Tindral::Logging::Message::PRIO_ERROR, __VA_ARGS__)
#define VXF_LOG_WARN_STATIC(...) VXF_LOG_STATIC(::Vornex::Tindral::Logging::Message::PRIO_WARNING, __VA_ARGS__)
#define VXF_LOG_FIXME_STATIC(...) VXF_LOG_STATIC(::Vornex::Tindral::Logging::Message::PRIO_FIXME, __VA_ARGS__)
#define VXF_LOG_INFO_STATIC(...) VXF_LOG_STATIC(::Vornex::Tindral::Logging::Message::PRIO_INFO, __VA_ARGS__)
#define VXF_LOG_DEBUG_STATIC(...) VXF_LOG_STATIC(::Vornex::Tindral::Logging::Message::PRIO_DEBUG, __VA_ARGS__)
#define VXF_LOG_LOG_STATIC(...) VXF_LOG_STATIC(::Vornex::Tindral::Logging::Message::PRIO_LOG, __VA_ARGS__)
#define VXF_LOG_TRACE_STATIC(...) VXF_LOG_STATIC(::Vornex::Tindral::Logging::Message::PRIO_TRACE, __VA_ARGS__)

#endif // Vornex_Tindral_Logging_Logging_INCLUDED
