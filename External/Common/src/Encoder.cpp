#include "Vornex/Tindral/External/Encoder.h"

#include "Vornex/Tindral/External/Logging.h"
#include "Vornex/Tindral/External/Manager.h"

#define GST_USE_UNSTABLE_API
#include <gst/codecparsers/gsth264parser.h>
#include <gst/video/video.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

namespace Vornex {
namespace Tindral {
namespace External {

const std::size_t Encoder::MAX_PENDING_KEY_FRAMES;
const char* const Encoder::FAST_START_FIELD = "fast-start-duration";
const unsigned Encoder::DTS_DELAY_FRAMES;
const int Encoder::QUICK_PRESET;

Encoder::Encoder(Server& server, const std::string& streamName, Poco::UInt64 serial):
	_server(server),
	_streamName(streamName),
	_serial(serial),
	_bin(nullptr),
	_x264enc(nullptr),
	_appsink(nullptr),
	_settings(nullptr),
	_format("avc"),
	_lastSegment(nullptr),
	_lastCaps(nullptr),
	_fastStartDuration(GST_CLOCK_TIME_NONE),
	_quick(false),
	_draining(false),
	_firstRunningTime(GST_CLOCK_TIME_NONE),
	_framesIn(0),
	_keyIntMax(0),
	_frameDuration(GST_CLOCK_TIME_NONE),
	_nalParser(nullptr),
	_binFirstPts(GST_CLOCK_TIME_NONE),
	_binShiftKnown(false),
	_binCorrection(0),
	_streamShiftKnown(false),
	_streamShift(0)
{
}

Encoder::~Encoder()
{
	if (_nalParser)
		gst_h264_nal_parser_free(_nalParser);
}

Poco::Logger& Encoder::logger()
{
	return Logging::getLogger("encoder");
}

void Encoder::startEncoder(Server& server, const std::string& streamName)
{
	// Called as the stream is made, under the stream manager's lock.
	Encoder* encoder = new Encoder(server, streamName, server.streamSerial(streamName));
	auto state = std::make_shared<Server::WorkerState>();
	server.addWorker(std::thread([encoder, state, &server]
	{
		encoder->start();
		delete encoder;
		state->ended = true;
		server.encoderEnded();
		state->finished = true;
	}), state);
}

void Encoder::start()
{
	for (;;)
	{
		Poco::AutoPtr<Atom> atom = _server.pullAtom(_streamName, _serial, [this](gsize size)
		{
			return inputBuffer(size);
		});
		if (!atom)
		{
			logger().information("Encoder received NULL atom. Shutting down.");
			break;
		}
		if (!init(atom) || !push(atom))
			break;
	}
	shutdown();
}

gboolean Encoder::structure_apply_value(GQuark field, const GValue* value, gpointer element)
{
	const char* name = g_quark_to_string(field);
	GParamSpec* property = g_object_class_find_property(G_OBJECT_GET_CLASS(element), name);
	// Settings come from the other program: names and types are checked
	// before they reach the element.
	if (!property || !(property->flags & G_PARAM_WRITABLE) || (property->flags & G_PARAM_CONSTRUCT_ONLY))
	{
		logger().warning(std::string("Ignored unknown encoder setting ") + name);
		return TRUE;
	}
	if (G_VALUE_HOLDS_STRING(value))
	{
		gst_util_set_object_arg(G_OBJECT(element), name, g_value_get_string(value));
		return TRUE;
	}
	// Numbers are converted to the property's own type (enumerations by
	// their number); values the property would refuse are left out.
	GValue converted = G_VALUE_INIT;
	g_value_init(&converted, property->value_type);
	bool usable = false;
	if (G_TYPE_IS_ENUM(property->value_type) || G_TYPE_IS_FLAGS(property->value_type))
	{
		GValue number = G_VALUE_INIT;
		g_value_init(&number, G_TYPE_INT64);
		if (g_value_type_transformable(G_VALUE_TYPE(value), G_TYPE_INT64) && g_value_transform(value, &number))
		{
			const gint64 n = g_value_get_int64(&number);
			if (G_TYPE_IS_ENUM(property->value_type))
			{
				GEnumClass* enumeration = static_cast<GEnumClass*>(g_type_class_ref(property->value_type));
				usable = g_enum_get_value(enumeration, static_cast<gint>(n)) != nullptr;
				g_type_class_unref(enumeration);
				if (usable)
					g_value_set_enum(&converted, static_cast<gint>(n));
			}
			else
			{
				g_value_set_flags(&converted, static_cast<guint>(n));
				usable = true;
			}
		}
		g_value_unset(&number);
	}
	else if (g_value_type_transformable(G_VALUE_TYPE(value), property->value_type))
		usable = g_value_transform(value, &converted) != FALSE;
	if (usable && !g_param_value_validate(property, &converted))
		g_object_set_property(G_OBJECT(element), name, &converted);
	else
		logger().warning(std::string("Ignored encoder setting of the wrong type or range ") + name);
	g_value_unset(&converted);
	return TRUE;
}

bool Encoder::init(const Poco::AutoPtr<Atom>& atom)
{
	if (_bin || atom->type() != Atom::TYPE_INPUT_DATA)
		return true;
	const InputDataAtom& input = static_cast<const InputDataAtom&>(*atom);
	if (!input.caps())
	{
		fail("the first input atom has no caps");
		return false;
	}
	_settings = input.settings() ? gst_structure_copy(input.settings()) : gst_structure_new_empty("settings");
	if (const char* requested = gst_structure_get_string(_settings, "stream-format"))
		_format = requested;
	gst_structure_remove_field(_settings, "stream-format");
	guint64 fastStart = 0;
	if (gst_structure_get_uint64(_settings, FAST_START_FIELD, &fastStart))
		_fastStartDuration = fastStart;
	gst_structure_remove_field(_settings, FAST_START_FIELD);
	_lastCaps = gst_caps_ref(input.caps());
	GstVideoInfo info;
	if (gst_video_info_from_caps(&info, _lastCaps) && info.fps_n > 0 && info.fps_d > 0)
		_frameDuration = gst_util_uint64_scale_int(GST_SECOND, info.fps_d, info.fps_n);
	// Without a frame rate the decoding times cannot be set back (x264enc
	// keeps its times far enough from zero for that). Only a byte-stream
	// carries the set-ups' parameter sets along; in avc they would change
	// the caps. And only a stream that has the program to itself: where
	// streams share the CPUs, what the first segment saves the second owes
	// (x264's delay comes on top of its pictures), and a player that started
	// on the first waits for it.
	_quick = _fastStartDuration != GST_CLOCK_TIME_NONE && _frameDuration != GST_CLOCK_TIME_NONE
		&& _format == "byte-stream" && _server.openStreamCount() <= 1;
	return buildBin(_quick);
}

bool Encoder::buildBin(bool quick)
{
	_bin = gst_bin_new("bin");
	gst_object_ref_sink(_bin);
	_x264enc = gst_element_factory_make("x264enc", nullptr);
	_appsink = gst_element_factory_make("appsink", nullptr);
	if (!_x264enc || !_appsink)
	{
		if (_x264enc)
			gst_object_unref(gst_object_ref_sink(_x264enc));
		if (_appsink)
			gst_object_unref(gst_object_ref_sink(_appsink));
		_x264enc = _appsink = nullptr;
		fail("x264enc or appsink is not installed");
		return false;
	}
	gst_structure_foreach(_settings, structure_apply_value, _x264enc);
	g_object_get(_x264enc, "key-int-max", &_keyIntMax, nullptr);
	if (quick)
	{
		// Each picture comes back as soon as it is coded, and the pictures
		// the player waits for cost less to code: one preset faster, but not
		// ultrafast, which drops the deblocking filter. Rate, VBV and the
		// key-frame interval stay.
		g_object_set(_x264enc, "bframes", 0u, "rc-lookahead", 0, "sync-lookahead", 0, nullptr);
		gint preset = 0;
		g_object_get(_x264enc, "speed-preset", &preset, nullptr);
		if (preset > QUICK_PRESET)
			g_object_set(_x264enc, "speed-preset", preset - 1, nullptr);
	}
	gst_bin_add_many(GST_BIN(_bin), _x264enc, _appsink, nullptr);
	GstCaps* filter = gst_caps_new_simple("video/x-h264", "stream-format", G_TYPE_STRING, _format.c_str(), nullptr);
	const gboolean linked = gst_element_link_filtered(_x264enc, _appsink, filter);
	gst_caps_unref(filter);
	if (!linked)
	{
		fail("cannot link x264enc to appsink with stream-format " + _format);
		return false;
	}
	g_object_set(_appsink, "sync", FALSE, nullptr);
	GstAppSinkCallbacks callbacks = {};
	callbacks.eos = _sinkEOS;
	callbacks.new_sample = _sinkNewBuffer;
	gst_app_sink_set_callbacks(GST_APP_SINK(_appsink), &callbacks, this, nullptr);

	if (gst_element_set_state(_bin, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
	{
		fail("the encoder does not start");
		return false;
	}
	GstPad* pad = gst_element_get_static_pad(_x264enc, "sink");
	GstEvent* start = gst_event_new_stream_start("stream");
	gst_event_set_group_id(start, gst_util_group_id_next());
	gst_pad_send_event(pad, start);
	const gboolean accepted = gst_pad_send_event(pad, gst_event_new_caps(_lastCaps));
	gst_object_unref(pad);
	if (!accepted)
	{
		fail("the encoder refuses the caps");
		return false;
	}
	// A new bin has seen no segment and no picture yet.
	if (_lastSegment)
		gst_segment_free(_lastSegment);
	_lastSegment = nullptr;
	_binFirstPts = GST_CLOCK_TIME_NONE;
	_binShiftKnown = false;
	_binCorrection = 0;
	return true;
}

void Encoder::releaseBin()
{
	if (!_bin)
		return;
	gst_element_set_state(_bin, GST_STATE_NULL);
	gst_object_unref(_bin);
	_bin = _x264enc = _appsink = nullptr;
}

bool Encoder::dueForSwitch(const GstSegment& segment, GstClockTime pts)
{
	if (!_quick || pts == GST_CLOCK_TIME_NONE || segment.format != GST_FORMAT_TIME)
		return false;
	const GstClockTime runningTime = gst_segment_to_running_time(&segment, GST_FORMAT_TIME, pts);
	if (runningTime == GST_CLOCK_TIME_NONE)
		return false;
	if (_firstRunningTime == GST_CLOCK_TIME_NONE)
		_firstRunningTime = runningTime;
	// Where the steady set-up would have put a key frame of its own, or where
	// one is asked for (a segment's start): the key frames fall as they
	// would have without the quick start. Not at the picture that starts the
	// next segment: the first one ends only when that picture comes out,
	// which the steady set-up's delay would hold back.
	const bool keyFrame = _keyIntMax == 0 || _framesIn % _keyIntMax == 0
		|| std::any_of(_keyFrameTimes.begin(), _keyFrameTimes.end(),
			[runningTime](GstClockTime time) { return time <= runningTime; });
	return _framesIn > 0 && keyFrame && runningTime >= _firstRunningTime
		&& runningTime - _firstRunningTime >= _fastStartDuration + _frameDuration;
}

bool Encoder::switchToSteady()
{
	GstPad* pad = gst_element_get_static_pad(_x264enc, "sink");
	_draining = true;
	gst_pad_send_event(pad, gst_event_new_eos()); // every picture comes out before this returns
	_draining = false;
	gst_object_unref(pad);
	releaseBin();
	_quick = false;
	_quickPts.clear();
	_quickParameterSets.clear();
	return buildBin(false);
}

void Encoder::keepTimeline(GstBuffer*& buffer, GstSegment& segment)
{
	// x264enc moves its times (and its segment) ahead when the first picture
	// it sees is early, each element by its own amount: a later set-up's
	// output is put back on the first one's.
	if (!_binShiftKnown && GST_BUFFER_PTS_IS_VALID(buffer) && _binFirstPts != GST_CLOCK_TIME_NONE)
	{
		const gint64 shift = static_cast<gint64>(GST_BUFFER_PTS(buffer)) - static_cast<gint64>(_binFirstPts);
		if (!_streamShiftKnown)
		{
			_streamShift = shift;
			_streamShiftKnown = true;
		}
		_binCorrection = _streamShift - shift;
		_binShiftKnown = true;
	}
	if (_binCorrection == 0)
		return;
	buffer = gst_buffer_make_writable(buffer);
	if (GST_BUFFER_PTS_IS_VALID(buffer))
		GST_BUFFER_PTS(buffer) += _binCorrection;
	if (GST_BUFFER_DTS_IS_VALID(buffer))
		GST_BUFFER_DTS(buffer) += _binCorrection;
	if (segment.format == GST_FORMAT_TIME)
	{
		segment.start += _binCorrection;
		if (GST_CLOCK_TIME_IS_VALID(segment.stop))
			segment.stop += _binCorrection;
		if (GST_CLOCK_TIME_IS_VALID(segment.position))
			segment.position += _binCorrection;
	}
}

void Encoder::repeatQuickParameterSets(GstBuffer*& buffer)
{
	GstMapInfo map;
	if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
		return;
	if (!_nalParser)
		_nalParser = gst_h264_nal_parser_new();
	std::string sets;
	GstH264NalUnit unit;
	guint offset = 0;
	for (;;)
	{
		const GstH264ParserResult result = gst_h264_parser_identify_nalu(_nalParser, map.data, offset,
			static_cast<gsize>(map.size), &unit);
		if (result != GST_H264_PARSER_OK && result != GST_H264_PARSER_NO_NAL_END)
			break;
		if (unit.type == GST_H264_NAL_SPS || unit.type == GST_H264_NAL_PPS)
			sets.append(reinterpret_cast<const char*>(map.data + unit.sc_offset), unit.offset + unit.size - unit.sc_offset);
		if (result == GST_H264_PARSER_NO_NAL_END)
			break;
		offset = unit.offset + unit.size;
	}
	gst_buffer_unmap(buffer, &map);
	if (!sets.empty())
	{
		_quickParameterSets = sets;
		return;
	}
	if (_quickParameterSets.empty())
		return;
	// Every picture of the quick set-up carries its parameter sets, so a
	// segment read on its own never meets its pictures under the later
	// set-up's sets, which differ (no B-frames here).
	GstMemory* prefix = gst_allocator_alloc(nullptr, _quickParameterSets.size(), nullptr);
	GstMapInfo prefixMap;
	if (!prefix || !gst_memory_map(prefix, &prefixMap, GST_MAP_WRITE))
	{
		if (prefix)
			gst_memory_unref(prefix);
		return;
	}
	std::memcpy(prefixMap.data, _quickParameterSets.data(), _quickParameterSets.size());
	gst_memory_unmap(prefix, &prefixMap);
	buffer = gst_buffer_make_writable(buffer);
	gst_buffer_prepend_memory(buffer, prefix);
}

void Encoder::retimeQuickOutput(GstBuffer*& buffer)
{
	if (!GST_BUFFER_PTS_IS_VALID(buffer))
		return;
	const GstClockTime pts = GST_BUFFER_PTS(buffer);
	// Pictures come back in order: the one two places before gives the
	// time, the stream's first picture less whole pictures before that.
	const GstClockTime base = _quickPts.empty() ? pts : _quickPts.front();
	const GstClockTime dts = _quickPts.size() >= DTS_DELAY_FRAMES ? base
		: base - (DTS_DELAY_FRAMES - _quickPts.size()) * _frameDuration;
	_quickPts.push_back(pts);
	if (_quickPts.size() > DTS_DELAY_FRAMES)
		_quickPts.pop_front();
	buffer = gst_buffer_make_writable(buffer);
	GST_BUFFER_DTS(buffer) = dts;
}

bool Encoder::push(const Poco::AutoPtr<Atom>& atom)
{
	if (!_bin)
		return true; // nothing to encode yet: force-key and end atoms do nothing
	switch (atom->type())
	{
	case Atom::TYPE_INPUT_DATA:
	{
		InputDataAtom& input = static_cast<InputDataAtom&>(*const_cast<Atom*>(atom.get()));
		GstPad* pad = gst_element_get_static_pad(_x264enc, "sink");
		// Later caps changes reach the encoder too.
		if (input.caps() && !gst_caps_is_equal(input.caps(), _lastCaps))
		{
			gst_caps_replace(&_lastCaps, input.caps());
			if (!gst_pad_send_event(pad, gst_event_new_caps(_lastCaps)))
			{
				gst_object_unref(pad);
				fail("the encoder refuses the new caps");
				return false;
			}
		}
		GstBuffer* buffer = input.takeBuffer();
		if (buffer && dueForSwitch(input.segment(), GST_BUFFER_PTS(buffer)))
		{
			gst_object_unref(pad);
			if (!switchToSteady())
			{
				gst_buffer_unref(buffer);
				return false;
			}
			pad = gst_element_get_static_pad(_x264enc, "sink");
		}
		if (!_lastSegment || !gst_segment_is_equal(_lastSegment, &input.segment()))
		{
			if (_lastSegment)
				gst_segment_free(_lastSegment);
			_lastSegment = gst_segment_copy(&input.segment());
			gst_pad_send_event(pad, gst_event_new_segment(_lastSegment));
		}
		if (buffer)
		{
			forceDueKeyFrame(input.segment(), GST_BUFFER_PTS(buffer));
			if (_binFirstPts == GST_CLOCK_TIME_NONE)
				_binFirstPts = GST_BUFFER_PTS(buffer);
			++_framesIn;
		}
		const GstFlowReturn flow = buffer ? gst_pad_chain(pad, buffer) : GST_FLOW_OK;
		gst_object_unref(pad);
		if (flow == GST_FLOW_NOT_LINKED || flow <= GST_FLOW_NOT_NEGOTIATED)
		{
			fail(std::string("the encoder fails: ") + gst_flow_get_name(flow));
			return false;
		}
		return true;
	}
	case Atom::TYPE_FORCE_KEY_FRAME:
	{
		// The encoder measures running time after its own timestamp offset,
		// so a time is kept here and asked for as "now" with its frame.
		const ForceKeyFrameAtom& force = static_cast<const ForceKeyFrameAtom&>(*atom);
		if (force.runningTime() == GST_CLOCK_TIME_NONE)
			sendForceKeyUnit();
		else if (_keyFrameTimes.size() < MAX_PENDING_KEY_FRAMES)
			_keyFrameTimes.push_back(force.runningTime());
		else
			logger().warning("Stream " + _streamName + ": too many key frames asked for; one is left out.");
		return true;
	}
	case Atom::TYPE_END_OF_STREAM:
	{
		GstPad* pad = gst_element_get_static_pad(_x264enc, "sink");
		gst_pad_send_event(pad, gst_event_new_eos());
		gst_object_unref(pad);
		return true;
	}
	default:
		return true;
	}
}

void Encoder::forceDueKeyFrame(const GstSegment& segment, GstClockTime pts)
{
	if (_keyFrameTimes.empty() || pts == GST_CLOCK_TIME_NONE || segment.format != GST_FORMAT_TIME)
		return;
	const GstClockTime runningTime = gst_segment_to_running_time(&segment, GST_FORMAT_TIME, pts);
	if (runningTime == GST_CLOCK_TIME_NONE)
		return;
	const auto due = std::remove_if(_keyFrameTimes.begin(), _keyFrameTimes.end(),
		[runningTime](GstClockTime time) { return time <= runningTime; });
	if (due == _keyFrameTimes.end())
		return;
	_keyFrameTimes.erase(due, _keyFrameTimes.end());
	sendForceKeyUnit();
}

void Encoder::sendForceKeyUnit()
{
	GstPad* pad = gst_element_get_static_pad(_x264enc, "src");
	gst_pad_send_event(pad, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 1));
	gst_object_unref(pad);
}

GstBuffer* Encoder::inputBuffer(gsize size)
{
	if (!_inputBlock || _inputBlock->size() != size)
		_inputBlock = std::make_shared<std::vector<guint8>>(size);
	// Each buffer keeps the block alive, not its bytes: a later picture
	// overwrites them once x264 has taken its copy.
	auto* holder = new std::shared_ptr<std::vector<guint8>>(_inputBlock);
	return gst_buffer_new_wrapped_full(static_cast<GstMemoryFlags>(0), _inputBlock->data(), size, 0, size, holder,
		[](gpointer block) { delete static_cast<std::shared_ptr<std::vector<guint8>>*>(block); });
}

void Encoder::fail(const std::string& reason)
{
	logger().error("Stream " + _streamName + ": " + reason + "; closing it.");
	if (_server.streamSerial(_streamName) != _serial)
		return; // already closed; the name belongs to a later stream
	_server.closeStream(_streamName);
	_server.writeAtom(new CloseStreamAtom(_streamName));
}

void Encoder::shutdown()
{
	releaseBin();
	if (_settings)
		gst_structure_free(_settings);
	_settings = nullptr;
	if (_lastSegment)
		gst_segment_free(_lastSegment);
	_lastSegment = nullptr;
	if (_lastCaps)
		gst_caps_unref(_lastCaps);
	_lastCaps = nullptr;
	_inputBlock.reset();
}

GstFlowReturn Encoder::_sinkNewBuffer(GstAppSink* sink, gpointer encoder)
{
	return static_cast<Encoder*>(encoder)->sinkNewBuffer(sink);
}

void Encoder::_sinkEOS(GstAppSink* sink, gpointer encoder)
{
	static_cast<Encoder*>(encoder)->sinkEOS(sink);
}

GstFlowReturn Encoder::sinkNewBuffer(GstAppSink* sink)
{
	GstSample* sample = gst_app_sink_pull_sample(sink);
	if (!sample)
		return GST_FLOW_OK;
	GstBuffer* buffer = gst_sample_get_buffer(sample);
	GstCaps* caps = gst_sample_get_caps(sample);
	if (buffer)
	{
		buffer = gst_buffer_ref(buffer);
		const GstSegment* sampleSegment = gst_sample_get_segment(sample);
		GstSegment segment;
		if (sampleSegment)
			segment = *sampleSegment;
		else
			gst_segment_init(&segment, GST_FORMAT_UNDEFINED);
		keepTimeline(buffer, segment);
		if (_quick)
		{
			retimeQuickOutput(buffer);
			repeatQuickParameterSets(buffer);
		}
		Poco::AutoPtr<OutputDataAtom> atom(new OutputDataAtom(_streamName, caps ? gst_caps_ref(caps) : nullptr,
			sampleSegment ? &segment : nullptr, buffer));
		// Copied here, so the one writer thread does not copy for every stream.
		try
		{
			atom->storePayload();
		}
		catch (const std::exception& e)
		{
			logger().warning(std::string("Stream ") + _streamName + ": " + e.what());
		}
		_server.pushAtom(atom, false, true, _serial);
	}
	gst_sample_unref(sample);
	return GST_FLOW_OK;
}

void Encoder::sinkEOS(GstAppSink*)
{
	if (_draining)
		return;
	_server.pushAtom(new EndOfStreamAtom(_streamName), false, true, _serial);
}

} } } // namespace Vornex::Tindral::External
