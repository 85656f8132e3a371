/*
 * Offers the encoder program to GStreamer as an element with raw video in and H.264 out. The chain
 * function wraps each frame, with its caps, segment and settings, in an atom and pushes it to the
 * shared client under the element's stream name. A task on the source pad pulls the coded atoms of
 * that stream and pushes them downstream, sending caps and segment when they change. Flushes and
 * the way down to READY set the flushing flag first and then close the stream, so that woken
 * threads can tell a stop from a failure. Registration creates the client; deregistration quits
 * it.
 */
#include "External/grallis.h"

#include "External/Client.h"

#include "Vornex/Tindral/External/Atom.h"
#include "Vornex/Tindral/External/SharedMemoryAllocator.h"
#include "Vornex/Tindral/PathManager.h"
#include "Vornex/Tindral/Transcoding/PluginRegistration.h"

#include <Poco/UUIDGenerator.h>

#include <gst/video/video.h>

#include <cstdlib>
#include <memory>
#include <mutex>

using Vornex::Tindral::External::Atom;
using Vornex::Tindral::External::Client;
using Vornex::Tindral::External::EndOfStreamAtom;
using Vornex::Tindral::External::ForceKeyFrameAtom;
using Vornex::Tindral::External::InputDataAtom;
using Vornex::Tindral::External::OutputDataAtom;
using Vornex::Tindral::External::SharedMemoryAllocator;
using Vornex::Tindral::PathManager;

GST_DEBUG_CATEGORY_STATIC(grallis_debug);
#define GST_CAT_DEFAULT grallis_debug

struct Grallis
{
	// Must stay first: GObject treats a pointer to the instance as a pointer to its parent.
	GstElement parent;
	GstPad* sinkpad;
	GstPad* srcpad;
	GstStructure* settings;
	// The caps and segment last sent downstream. The task uses them without the object lock, so
	// other code may touch them only while the task is stopped or its pad's stream lock is held.
	GstCaps* last_caps;
	GstSegment* last_segment;
	// The key to this element's stream in the client, fixed from init to finalize.
	gchar* stream_name;
	// Set to 1 only with task_lock and the object lock both held. ensure_task can therefore rely
	// on it for as long as it holds task_lock.
	gint flushing;
	// Ours: what the streaming threads learn of a failure, and the lock
	// that keeps the task from pausing over a stream that just opened.
	gboolean failed;
	// Set once an atom was pushed. End of stream reads it to choose between the way through the
	// program and the direct way.
	gboolean has_data;
	// The last downstream result that should stop the input. The task writes it and the next chain
	// call returns it upstream, since the two run on different threads.
	GstFlowReturn src_result;
	GMutex task_lock;
};

struct GrallisClass
{
	GstElementClass parent_class;
};

enum
{
	PROP_0,
	PROP_SETTINGS
};

namespace {

// Shared: a streaming thread inside the client keeps it alive across a
// deregistration (the server's shut-down, the process's exit).
std::shared_ptr<Client> client;
// Guards the shared pointer, not the client's own work. Callers take a copy and let go of this
// lock before they call a client that may block.
std::mutex clientLock;
std::once_flag exitHook;

std::shared_ptr<Client> current_client()
{
	// Empty before registration and after deregistration, so each caller has to check the result.
	std::lock_guard<std::mutex> guard(clientLock);
	return client;
}

GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS,
	GST_STATIC_CAPS("video/x-raw, format = (string) { I420, YV12 }, framerate = (fraction) [0, MAX], "
		"width = (int) [ 16, MAX ], height = (int) [ 16, MAX ]"));

GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS,
	GST_STATIC_CAPS("video/x-h264, framerate = (fraction) [0/1, MAX], width = (int) [ 1, MAX ], "
		"height = (int) [ 1, MAX ], stream-format = (string) { avc, byte-stream }, alignment = (string) { au }, "
		"profile = (string) { high-10, high, main, baseline, constrained-baseline, high-10-intra }"));

void quit_client_at_exit()
{
	grallis_deregister();
}

} // namespace

// Also defines grallis_parent_class, through which finalize and change_state reach the base class.
G_DEFINE_TYPE(Grallis, grallis, GST_TYPE_ELEMENT)

static void grallis_finalize(GObject* object);
static void grallis_set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec);
static void grallis_get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec);
static GstStateChangeReturn grallis_change_state(GstElement* element, GstStateChange transition);
static GstFlowReturn grallis_chain(GstPad* pad, GstObject* parent, GstBuffer* buffer);
static gboolean grallis_sink_event(GstPad* pad, GstObject* parent, GstEvent* event);
static gboolean grallis_sink_query(GstPad* pad, GstObject* parent, GstQuery* query);
static gboolean grallis_src_event(GstPad* pad, GstObject* parent, GstEvent* event);
static void task_func(gpointer data);

#define GRALLIS(obj) (reinterpret_cast<Grallis*>(obj))

static void grallis_class_init(GrallisClass* klass)
{
	GObjectClass* object_class = G_OBJECT_CLASS(klass);
	GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
	object_class->finalize = grallis_finalize;
	object_class->set_property = grallis_set_property;
	object_class->get_property = grallis_get_property;
	g_object_class_install_property(object_class, PROP_SETTINGS,
		g_param_spec_boxed("settings", "Encoder Settings", "Video Encoder Settings", GST_TYPE_STRUCTURE,
			static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
	element_class->change_state = grallis_change_state;
	gst_element_class_add_static_pad_template(element_class, &sink_template);
	gst_element_class_add_static_pad_template(element_class, &src_template);
	gst_element_class_set_static_metadata(element_class, "Grallis", "Encoder", "Delegating encoder component",
		"Quillon <quillon@quillon.invalid>");
}

static void grallis_init(Grallis* self)
{
	self->sinkpad = gst_pad_new_from_static_template(&sink_template, "sink");
	gst_pad_set_chain_function(self->sinkpad, grallis_chain);
	gst_pad_set_event_function(self->sinkpad, grallis_sink_event);
	gst_pad_set_query_function(self->sinkpad, grallis_sink_query);
	gst_element_add_pad(GST_ELEMENT(self), self->sinkpad);
	self->srcpad = gst_pad_new_from_static_template(&src_template, "src");
	gst_pad_set_event_function(self->srcpad, grallis_src_event);
	// The caps of the coded stream come from the program's output atoms, so caps queries on this
	// pad are not passed on to the raw video side.
	gst_pad_use_fixed_caps(self->srcpad);
	gst_element_add_pad(GST_ELEMENT(self), self->srcpad);
	self->settings = nullptr;
	self->last_caps = nullptr;
	self->last_segment = nullptr;
	// All elements share one client, so the name has to be unique among them. It is kept across
	// flushes and restarts of the element.
	self->stream_name = g_strdup(Poco::UUIDGenerator::defaultGenerator().createOne().toString().c_str());
	self->flushing = 0;
	self->failed = FALSE;
	self->has_data = FALSE;
	self->src_result = GST_FLOW_OK;
	g_mutex_init(&self->task_lock);
}

static void grallis_finalize(GObject* object)
{
	Grallis* self = GRALLIS(object);
	g_free(self->stream_name);
	if (self->settings)
		gst_structure_free(self->settings);
	gst_caps_replace(&self->last_caps, nullptr);
	if (self->last_segment)
		gst_segment_free(self->last_segment);
	g_mutex_clear(&self->task_lock);
	G_OBJECT_CLASS(grallis_parent_class)->finalize(object);
}

static void grallis_set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec)
{
	Grallis* self = GRALLIS(object);
	switch (id)
	{
	case PROP_SETTINGS:
	{
		const GstStructure* settings = gst_value_get_structure(value);
		GST_OBJECT_LOCK(self);
		if (self->settings)
			gst_structure_free(self->settings);
		// The value keeps its own structure, so a copy is stored. Null clears the settings. A
		// change takes effect with the next input buffer, because chain copies the settings into
		// each atom.
		self->settings = settings ? gst_structure_copy(settings) : nullptr;
		GST_OBJECT_UNLOCK(self);
		break;
	}
	default:
		G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
		break;
	}
}

static void grallis_get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec)
{
	Grallis* self = GRALLIS(object);
	switch (id)
	{
	case PROP_SETTINGS:
		GST_OBJECT_LOCK(self);
		gst_value_set_structure(value, self->settings);
		GST_OBJECT_UNLOCK(self);
		break;
	default:
		G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
		break;
	}
}

static void forget_output_state(Grallis* self)
{
	// With both cleared, push_output finds a difference at the next coded buffer and sends caps
	// and segment again, as downstream needs after a flush or a restart.
	gst_caps_replace(&self->last_caps, nullptr);
	if (self->last_segment)
		gst_segment_free(self->last_segment);
	self->last_segment = nullptr;
}

static void reset_failure(Grallis* self)
{
	GST_OBJECT_LOCK(self);
	self->flushing = 0;
	self->failed = FALSE;
	self->has_data = FALSE;
	self->src_result = GST_FLOW_OK;
	GST_OBJECT_UNLOCK(self);
}

static void post_stream_error(Grallis* self)
{
	GST_OBJECT_LOCK(self);
	// Chain and the task can both notice the same failure; only the first one posts. The message
	// goes out after the unlock, because posting takes the object lock itself. The flag also makes
	// later chain calls fail until reset_failure.
	const gboolean first = !self->failed;
	self->failed = TRUE;
	GST_OBJECT_UNLOCK(self);
	if (first)
		GST_ELEMENT_ERROR(self, STREAM, ENCODE, ("The encoder program ended or gave up the stream"),
			("stream %s", self->stream_name));
}

// Downstream's wish for "byte-stream" or "avc" goes into the settings,
// which travel with every input atom.
static void update_stream_format(Grallis* self)
{
	// Null means that no peer is linked, and then the settings stay as they are. Empty caps mean
	// that no format is shared; they cannot be fixated, hence the next check.
	GstCaps* allowed = gst_pad_get_allowed_caps(self->srcpad);
	if (!allowed)
		return;
	if (!gst_caps_is_empty(allowed))
	{
		// Takes over the old reference and picks one value from each list: { avc, byte-stream }
		// becomes avc. The string read next belongs to these caps, so they are released only after
		// the settings have copied it.
		allowed = gst_caps_fixate(allowed);
		const gchar* format = gst_structure_get_string(gst_caps_get_structure(allowed, 0), "stream-format");
		if (format)
		{
			GST_OBJECT_LOCK(self);
			// Without settings the wish still needs a place to travel in.
			if (!self->settings)
				self->settings = gst_structure_new_empty("settings");
			gst_structure_set(self->settings, "stream-format", G_TYPE_STRING, format, nullptr);
			GST_OBJECT_UNLOCK(self);
		}
	}
	gst_caps_unref(allowed);
}

static gint is_flushing(Grallis* self)
{
	GST_OBJECT_LOCK(self);
	const gint flushing = self->flushing;
	GST_OBJECT_UNLOCK(self);
	return flushing;
}

// After a push opened the stream: start the task, unless the element is
// stopping meanwhile; then the stream just opened is closed again, so no
// task waits on it while the pads go down.
static gboolean ensure_task(Grallis* self, const std::shared_ptr<Client>& current)
{
	// Check and start are one step under task_lock. A stop either sets flushing before the check,
	// and no task starts, or waits until the task has started and then ends it.
	g_mutex_lock(&self->task_lock);
	const gboolean flushing = is_flushing(self);
	if (!flushing)
	{
		if (gst_pad_get_task_state(self->srcpad) == GST_TASK_PAUSED)
			GST_DEBUG_OBJECT(self, "Unpausing task for stream %s", self->stream_name);
		// Starts the task the first time, resumes a paused one and leaves a running one alone.
		gst_pad_start_task(self->srcpad, task_func, self, nullptr);
	}
	g_mutex_unlock(&self->task_lock);
	if (flushing)
		current->closeStream(self->stream_name);
	return !flushing;
}

static GstFlowReturn grallis_chain(GstPad* pad, GstObject* parent, GstBuffer* buffer)
{
	Grallis* self = GRALLIS(parent);
	// This copy keeps the client alive while the push below may wait, even if grallis_deregister
	// runs meanwhile.
	const std::shared_ptr<Client> current = current_client();
	GST_OBJECT_LOCK(self);
	const gboolean failed = self->failed;
	const GstFlowReturn src_result = self->src_result;
	GST_OBJECT_UNLOCK(self);
	// Chain owns the buffer, so each early return has to release it. Once the atom has been built
	// with the buffer, the later returns no longer do.
	if (failed || !current)
	{
		gst_buffer_unref(buffer);
		if (!current)
			GST_ELEMENT_ERROR(self, CORE, FAILED, ("The encoder client is not running"), (nullptr));
		return GST_FLOW_ERROR;
	}
	if (is_flushing(self))
	{
		gst_buffer_unref(buffer);
		return GST_FLOW_FLUSHING;
	}
	if (src_result != GST_FLOW_OK)
	{
		gst_buffer_unref(buffer);
		// Downstream's end of stream is passed on as it is, so upstream can stop in order. Other
		// stored results, such as NOT_LINKED, become a plain error, which the task has already
		// posted.
		return src_result == GST_FLOW_EOS ? GST_FLOW_EOS : GST_FLOW_ERROR;
	}
	if (gst_pad_check_reconfigure(self->srcpad))
		update_stream_format(self);

	GstCaps* caps = gst_pad_get_current_caps(self->sinkpad);
	GstSegment segment;
	gst_segment_init(&segment, GST_FORMAT_TIME);
	// Caps and segment are read from the sink pad, where GStreamer keeps the sticky events.
	// Without a segment event, the default time segment set above is sent.
	if (GstEvent* event = gst_pad_get_sticky_event(self->sinkpad, GST_EVENT_SEGMENT, 0))
	{
		gst_event_copy_segment(event, &segment);
		gst_event_unref(event);
	}
	Poco::AutoPtr<InputDataAtom> atom(new InputDataAtom(self->stream_name, caps, &segment, buffer));
	GST_OBJECT_LOCK(self);
	// Each atom gets its own copy, since the property may replace the structure while the atom is
	// still queued.
	atom->setSettings(self->settings ? gst_structure_copy(self->settings) : nullptr);
	GST_OBJECT_UNLOCK(self);
	// On this streaming thread, not on the one writer of every stream; in
	// place when upstream wrote into the memory proposed below.
	try
	{
		atom->storePayload();
	}
	catch (const std::exception& e)
	{
		GST_ELEMENT_ERROR(self, RESOURCE, NO_SPACE_LEFT, ("No shared memory for a frame"), ("%s", e.what()));
		return GST_FLOW_ERROR;
	}

	if (current->pushAtom(atom, true, true))
	{
		GST_OBJECT_LOCK(self);
		self->has_data = TRUE;
		GST_OBJECT_UNLOCK(self);
		return ensure_task(self, current) ? GST_FLOW_OK : GST_FLOW_FLUSHING;
	}
	// A close during a flush or a stop also makes the push fail. That is no stream error, so
	// flushing is checked before anything is posted.
	if (is_flushing(self))
		return GST_FLOW_FLUSHING;
	GST_WARNING_OBJECT(self, "Couldn't push atom to grallis");
	post_stream_error(self);
	return GST_FLOW_ERROR;
}

static gboolean grallis_sink_event(GstPad* pad, GstObject* parent, GstEvent* event)
{
	Grallis* self = GRALLIS(parent);
	const std::shared_ptr<Client> current = current_client();
	switch (GST_EVENT_TYPE(event))
	{
	case GST_EVENT_FLUSH_START:
		GST_INFO_OBJECT(self, "Got FLUSH START for stream %s", self->stream_name);
		g_mutex_lock(&self->task_lock);
		GST_OBJECT_LOCK(self);
		// Set before the close: the close wakes a waiting chain or task, which then has to find
		// the flag to stay quiet.
		self->flushing = 1;
		GST_OBJECT_UNLOCK(self);
		g_mutex_unlock(&self->task_lock);
		if (current)
			current->closeStream(self->stream_name);
		return gst_pad_event_default(pad, parent, event);
	case GST_EVENT_FLUSH_STOP:
	{
		// After the task's last turn: a coded buffer it took before the
		// flush would otherwise go out after it, and its caps would stand
		// for the new stream's. The flush start's close has woken the task.
		const gboolean flushed = is_flushing(self);
		// Only after a flush start is the wait for this lock sure to be short. Otherwise the task
		// may hold it while it waits in pullAtom for output.
		if (flushed)
			GST_PAD_STREAM_LOCK(self->srcpad);
		forget_output_state(self);
		reset_failure(self);
		if (flushed)
			GST_PAD_STREAM_UNLOCK(self->srcpad);
		return gst_pad_event_default(pad, parent, event);
	}
	case GST_EVENT_CAPS:
	case GST_EVENT_SEGMENT:
		// Not forwarded, because they describe raw video; push_output sends those of the coded
		// stream. TRUE is needed so that GStreamer stores the events on the pad, where chain reads
		// them.
		gst_event_unref(event);
		return TRUE;
	case GST_EVENT_EOS:
	{
		GST_OBJECT_LOCK(self);
		const gboolean has_data = self->has_data;
		GST_OBJECT_UNLOCK(self);
		// With nothing sent, the program knows no stream to end: the end
		// goes downstream at once.
		if (!has_data || !current)
			return gst_pad_push_event(self->srcpad, event);
		gst_event_unref(event);
		// The end travels behind the frames already pushed. The task sends EOS downstream when the
		// program's own end atom comes back, after the last coded buffers.
		if (current->pushAtom(new EndOfStreamAtom(self->stream_name), true, true))
			ensure_task(self, current);
		return TRUE;
	}
	default:
		return gst_pad_event_default(pad, parent, event);
	}
}

// Upstream is offered frames in shared memory, so what it writes reaches
// the encoder program without a copy. Frames in the plain layout only: the
// program reads them by their caps.
static gboolean grallis_sink_query(GstPad* pad, GstObject* parent, GstQuery* query)
{
	if (GST_QUERY_TYPE(query) != GST_QUERY_ALLOCATION)
		return gst_pad_query_default(pad, parent, query);
	GstCaps* caps = nullptr;
	gboolean need_pool = FALSE;
	gst_query_parse_allocation(query, &caps, &need_pool);
	GstVideoInfo info;
	if (!caps || !gst_video_info_from_caps(&info, caps))
		return FALSE;
	GstAllocator* allocator = SharedMemoryAllocator::get();
	GstAllocationParams params;
	gst_allocation_params_init(&params);
	// Offered even if the pool below is refused, so upstream can still allocate shared memory by
	// itself. No video meta is offered, which keeps upstream to the default strides.
	gst_query_add_allocation_param(query, allocator, &params);
	if (need_pool)
	{
		GstBufferPool* pool = gst_buffer_pool_new();
		GstStructure* config = gst_buffer_pool_get_config(pool);
		// The size is that of one plain frame, 460800 bytes for I420 at 640x480. The zeros mean no
		// buffers in advance and no upper limit.
		gst_buffer_pool_config_set_params(config, caps, static_cast<guint>(info.size), 0, 0);
		gst_buffer_pool_config_set_allocator(config, allocator, &params);
		// The pool takes over the config, whether it accepts it or not, so it is not freed here.
		if (gst_buffer_pool_set_config(pool, config))
			gst_query_add_allocation_pool(query, pool, static_cast<guint>(info.size), 0, 0);
		gst_object_unref(pool);
	}
	gst_object_unref(allocator);
	return TRUE;
}

static gboolean grallis_src_event(GstPad* pad, GstObject* parent, GstEvent* event)
{
	Grallis* self = GRALLIS(parent);
	if (GST_EVENT_TYPE(event) == GST_EVENT_RECONFIGURE)
		update_stream_format(self);
	else if (gst_video_event_is_force_key_unit(event) && GST_EVENT_IS_UPSTREAM(event))
	{
		GstClockTime running_time = GST_CLOCK_TIME_NONE;
		gboolean all_headers = FALSE;
		guint count = 0;
		if (gst_video_event_parse_upstream_force_key_unit(event, &running_time, &all_headers, &count))
		{
			if (const std::shared_ptr<Client> current = current_client())
				current->pushAtom(new ForceKeyFrameAtom(self->stream_name, running_time), false, false);
		}
	}
	// Has to come last, as it consumes the event. Key frame requests are passed on upstream as
	// well.
	return gst_pad_event_default(pad, parent, event);
}

static void push_output(Grallis* self, OutputDataAtom& atom)
{
	GstCaps* caps = atom.caps();
	if (!caps)
	{
		GST_WARNING_OBJECT(self, "Dropped coded buffer without caps");
		return;
	}
	// GStreamer expects caps, then segment, then buffer, so the order of these steps matters.
	// Comparing with the last ones sent avoids repeating both events for each buffer.
	if (!self->last_caps || !gst_caps_is_equal(caps, self->last_caps))
	{
		gst_caps_replace(&self->last_caps, caps);
		if (!gst_pad_set_caps(self->srcpad, caps))
		{
			GST_OBJECT_LOCK(self);
			self->src_result = GST_FLOW_NOT_NEGOTIATED;
			GST_OBJECT_UNLOCK(self);
			GST_ELEMENT_FLOW_ERROR(self, GST_FLOW_NOT_NEGOTIATED);
			return;
		}
	}
	if (!self->last_segment || !gst_segment_is_equal(self->last_segment, &atom.segment()))
	{
		if (self->last_segment)
			gst_segment_free(self->last_segment);
		self->last_segment = gst_segment_copy(&atom.segment());
		gst_pad_push_event(self->srcpad, gst_event_new_segment(self->last_segment));
	}
	const GstFlowReturn flow = gst_pad_push(self->srcpad, atom.takeBuffer());
	// The codes are negative: NOT_LINKED is -1, FLUSHING -2, EOS -3, NOT_NEGOTIATED -4 and ERROR
	// -5. The test therefore catches all but FLUSHING, which is part of a normal stop and must not
	// stay behind as a failure.
	if (flow == GST_FLOW_EOS || flow == GST_FLOW_NOT_LINKED || flow <= GST_FLOW_NOT_NEGOTIATED)
	{
		GST_OBJECT_LOCK(self);
		self->src_result = flow;
		GST_OBJECT_UNLOCK(self);
		if (flow != GST_FLOW_EOS)
			GST_ELEMENT_FLOW_ERROR(self, flow);
	}
}

static void task_func(gpointer data)
{
	Grallis* self = GRALLIS(data);
	const std::shared_ptr<Client> current = current_client();
	// One turn handles one atom; GStreamer calls the function again until the task is paused or
	// stopped. It holds the source pad's stream lock during the turn, which the flush stop relies
	// on.
	Poco::AutoPtr<Atom> atom = current ? current->pullAtom(self->stream_name) : Poco::AutoPtr<Atom>();
	if (!atom)
	{
		if (current && current->isStreamFailed(self->stream_name) && !is_flushing(self))
			post_stream_error(self);
		g_mutex_lock(&self->task_lock);
		// A buffer may have opened the stream again meanwhile.
		if (!current || !current->isStreamOpen(self->stream_name))
		{
			GST_DEBUG_OBJECT(self, "Pausing task for stream %s", self->stream_name);
			// Paused, not stopped: stopping waits for the task to end, which it cannot do from
			// within itself. ensure_task resumes it with the next successful push.
			gst_pad_pause_task(self->srcpad);
		}
		g_mutex_unlock(&self->task_lock);
		return;
	}
	switch (atom->type())
	{
	case Atom::TYPE_OUTPUT_DATA:
		push_output(self, static_cast<OutputDataAtom&>(*atom));
		break;
	case Atom::TYPE_END_OF_STREAM:
		gst_pad_push_event(self->srcpad, gst_event_new_eos());
		break;
	default:
		break;
	}
}

static GstStateChangeReturn grallis_change_state(GstElement* element, GstStateChange transition)
{
	Grallis* self = GRALLIS(element);
	const std::shared_ptr<Client> current = current_client();
	switch (transition)
	{
	case GST_STATE_CHANGE_READY_TO_PAUSED:
		// The saved output state is cleared only after the task has stopped, since the task reads
		// it without a lock.
		gst_pad_stop_task(self->srcpad);
		forget_output_state(self);
		reset_failure(self);
		break;
	case GST_STATE_CHANGE_PAUSED_TO_READY:
		// Flushing first, so a chain woken by the close returns quietly and
		// a chain still pushing starts no task.
		g_mutex_lock(&self->task_lock);
		GST_OBJECT_LOCK(self);
		self->flushing = 1;
		GST_OBJECT_UNLOCK(self);
		g_mutex_unlock(&self->task_lock);
		if (current)
			current->closeStream(self->stream_name);
		// Waits for the task's last turn, so the close has to come first to wake it from pullAtom.
		// The base class takes the pads down only after this.
		gst_pad_stop_task(self->srcpad);
		break;
	default:
		break;
	}
	return GST_ELEMENT_CLASS(grallis_parent_class)->change_state(element, transition);
}

static gboolean grallis_plugin_init(GstPlugin* plugin)
{
	GST_DEBUG_CATEGORY_INIT(grallis_debug, "grallis", 0, "Grallis");
	// With rank NONE, automatic plugging passes the element over; a pipeline has to ask for it by
	// name.
	return gst_element_register(plugin, "grallis", GST_RANK_NONE, grallis_get_type());
}

void grallis_register()
{
	// Held while the client is created, so two callers cannot start two. The pointer is set only
	// after start returns, so other threads never see a client that is not yet armed.
	std::unique_lock<std::mutex> guard(clientLock);
	if (!client)
	{
		PathManager* paths = PathManager::instance();
		const std::string log = paths->getPath(PathManager::PATH_LOGS, "grallis.log", true);
		const std::string cache = paths->getPath(PathManager::PATH_APPLICATION_SUPPORT, "Cache/Grallis", true);
		const std::string executable = paths->getPath(PathManager::PATH_RESOURCES, "bin/Grallis", false);
		std::shared_ptr<Client> created = std::make_shared<Client>(executable, std::vector<std::string>{log, cache});
		// Only arms the client. The program starts with the first atom or with grallis_launch.
		created->start(false);
		client = created;
		// Processes that never deregister (tests, tools) still stop the
		// program before their statics go.
		std::call_once(exitHook, [] { std::atexit(quit_client_at_exit); });
	}
	guard.unlock();
	Vornex::Tindral::Transcoding::PluginRegistration::registerStaticPlugin("grallis", "Grallis", grallis_plugin_init);
}

void grallis_launch()
{
	if (const std::shared_ptr<Client> current = current_client())
		current->launch();
}

void grallis_deregister()
{
	std::shared_ptr<Client> current;
	{
		std::lock_guard<std::mutex> guard(clientLock);
		// Taken out under the lock but quit outside it, since quit can wait for seconds. A second
		// call, such as the exit hook after an explicit deregistration, finds nothing and returns.
		current.swap(client);
	}
	// Elements still inside the client hold it until they leave.
	if (current)
		current->quit();
}

Client* grallis_client()
{
	// The temporary copy is gone when this returns, so the pointer holds nothing alive. It may be
	// used only while the client stays registered, and is null without one.
	return current_client().get();
}
