/*
 * Routes GStreamer's debug messages into the logging categories and gives them the tag of the
 * object or thread they come from. The first init function installs the listener and the log
 * function; the second redirects GLib's critical messages and wraps the thread pool functions.
 * Those wrappers mark a pool thread so that debug may remember a tag per thread, and clear it
 * around each job because pool threads are reused.
 */
#include "Vornex/Tindral/Logging/GStreamerLogging.h"

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Tindral/Logging/Category.h"
#include "Vornex/Tindral/Logging/CategoryManager.h"
#include "Vornex/Tindral/Logging/GStreamerLogginProfileSinkListener.h"
#include "Vornex/Tindral/Logging/LoggingProfilesSink.h"
#include "Vornex/Tindral/Logging/Message.h"
#include "Vornex/Tindral/Transcoding/GstUtils.h"

#include <gst/gst.h>

#include <cstdio>
#include <cstring>

namespace Vornex {
namespace Tindral {
namespace Logging {

using Vornex::Foundation::String;
using Vornex::Tindral::Transcoding::GstUtils;

namespace {

void deleteLoggingTag(gpointer tag)
{
	delete static_cast<Tag*>(tag);
}

// The destructor frees the tag when the thread ends or g_private_replace swaps it; g_private_set
// would not free the old one.
GPrivate loggingTagKey = G_PRIVATE_INIT(deleteLoggingTag);
// Holds a plain marker, not an allocation, and therefore has no destructor.
GPrivate useLoggingTagKey;

// Null until the pool is wrapped. The second init function tests this, since wrapping twice would
// make the wrapper call itself without end.
GFunc originalTaskPoolFunc = nullptr;
GFunc originalBinPoolFunc = nullptr;

void rememberTag(const Tag& tag)
{
	g_private_replace(&loggingTagKey, new Tag(tag));
}

void clearThreadTag()
{
	g_private_replace(&loggingTagKey, nullptr);
	g_private_set(&useLoggingTagKey, nullptr);
}

void debug(GstDebugCategory* category, GstDebugLevel level, const gchar* file, const gchar* function, gint line,
	GObject* object, GstDebugMessage* message, gpointer)
{
	const bool useThreadTag = g_private_get(&useLoggingTagKey) != nullptr;
	// A log function is called for messages of differing categories and has to apply the
	// category's threshold itself.
	if (gst_debug_category_get_threshold(category) >= level)
	{
		Category& target = CategoryManager::instance().getCategory(
			String("gst.") + gst_debug_category_get_name(category));
		Tag tag;
		bool found = false;
		if (object && GST_IS_OBJECT(object))
			tag = GstUtils::getLoggingTag(GST_OBJECT(object), &found);
		if (useThreadTag)
		{
			// The object's own tag wins and is remembered; an object without one borrows what the
			// thread last saw.
			if (found)
				rememberTag(tag);
			else if (const Tag* remembered = static_cast<const Tag*>(g_private_get(&loggingTagKey)))
				tag = *remembered;
		}
		const gchar* text = gst_debug_message_get(message);
		if (!text)
			return;
		target.log(Message::withString(static_cast<Message::Priority>(level), file ? file : "", line,
			function ? function : "", String(), object, tag, text));
	}
	else if (useThreadTag && !g_private_get(&loggingTagKey) && object
		&& (GST_IS_ELEMENT(object) || GST_IS_PAD(object)))
	{
		// A suppressed message can still teach the thread its tag. This runs only while the thread
		// has none, which keeps the lookup off the common path.
		bool found = false;
		const Tag tag = GstUtils::getLoggingTag(GST_OBJECT(object), &found);
		if (found)
			rememberTag(tag);
	}
}

void g_log_handler(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer)
{
	// Messages that mention "GstSample" are dropped; the others go to stderr, not through the
	// categories.
	if (message && std::strstr(message, "GstSample"))
		return;
	std::fprintf(stderr, "\n%s-Critical: %s\n", domain ? domain : "(null)", message ? message : "(null)");
}

// The job data of GStreamer's default task pool: the function to run and
// its argument, which is the task.
struct TaskPoolJob
{
	// The field order has to match GStreamer's own structure, because taskPoolFunc casts the raw
	// job pointer to this type.
	GstTaskPoolFunction func;
	gpointer userData;
};

void taskPoolFunc(gpointer data, gpointer poolData)
{
	clearThreadTag();
	g_private_set(&useLoggingTagKey, GINT_TO_POINTER(1));
	const TaskPoolJob* job = static_cast<const TaskPoolJob*>(data);
	if (job && job->userData && GST_IS_TASK(job->userData))
	{
		// The tag is looked up before the task runs, so that even messages about untagged objects
		// can carry it from the start.
		gpointer owner = GST_TASK(job->userData)->user_data;
		if (owner && G_IS_OBJECT(owner) && (GST_IS_PAD(owner) || GST_IS_ELEMENT(owner)))
		{
			bool found = false;
			const Tag tag = GstUtils::getLoggingTag(GST_OBJECT(owner), &found);
			if (found)
				rememberTag(tag);
		}
	}
	originalTaskPoolFunc(data, poolData);
	clearThreadTag();
}

void binPoolFunc(gpointer data, gpointer poolData)
{
	clearThreadTag();
	// The job data is not inspected here, so the thread's tag comes from the first tagged object
	// that debug sees.
	g_private_set(&useLoggingTagKey, GINT_TO_POINTER(1));
	originalBinPoolFunc(data, poolData);
	clearThreadTag();
}

} // namespace

void initGStreamerLoggingPre(LoggingProfilesSink* sink)
{
	if (sink)
	{
		Vornex::Foundation::AutoPtr<GStreamerLogginProfileSinkListener> listener(new GStreamerLogginProfileSinkListener);
		sink->registerListener(listener.get());
	}
	gst_debug_add_log_function(debug, nullptr, nullptr);
}

void initGStreamerLoggingPost(LoggingProfilesSink*)
{
	// A handler receives fatal messages only if the fatal flag is part of its mask.
	const GLogLevelFlags levels = static_cast<GLogLevelFlags>(G_LOG_FLAG_FATAL | G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL);
	g_log_set_handler("GLib", levels, g_log_handler, nullptr);
	g_log_set_handler("GStreamer", levels, g_log_handler, nullptr);
	g_log_set_handler(nullptr, levels, g_log_handler, nullptr);

	GstTaskClass* taskClass = static_cast<GstTaskClass*>(g_type_class_ref(GST_TYPE_TASK));
	if (taskClass && !taskClass->pool)
	{
		// The class makes its default pool with its first task.
		GstTask* task = gst_task_new([](gpointer) {}, nullptr, nullptr);
		gst_object_unref(task);
	}
	if (taskClass && taskClass->pool && taskClass->pool->pool && !originalTaskPoolFunc)
	{
		// The original is saved before the swap, because a pool thread may enter the wrapper as
		// soon as it is in place.
		originalTaskPoolFunc = taskClass->pool->pool->func;
		taskClass->pool->pool->func = taskPoolFunc;
	}
	g_type_class_unref(taskClass);

	// The bin class's pool is deprecated and may not exist: only an
	// existing one is wrapped.
	GstBinClass* binClass = static_cast<GstBinClass*>(g_type_class_ref(GST_TYPE_BIN));
	G_GNUC_BEGIN_IGNORE_DEPRECATIONS
	if (binClass && binClass->pool && !originalBinPoolFunc)
	{
		originalBinPoolFunc = binClass->pool->func;
		binClass->pool->func = binPoolFunc;
	}
	G_GNUC_END_IGNORE_DEPRECATIONS
	g_type_class_unref(binClass);
}

} } } // namespace Vornex::Tindral::Logging
