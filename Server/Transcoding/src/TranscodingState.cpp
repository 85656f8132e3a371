/*
 * Ties a transcoding state to its transcoder and controls how the state dies. Construction
 * registers it as the transcoder's delegate. deleteInstance only queues the destruction, and
 * deleteThis carries it out later on the default executor.
 */
#include "Vornex/Tindral/Transcoding/TranscodingState.h"

#include "Vornex/Foundation/AsyncExecutor.h"
#include "Vornex/Foundation/Callback.h"

using Vornex::Foundation::AsyncExecutor;
using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::Callback;
using Vornex::Foundation::DoNothingOwnershipPolicy;
using Vornex::Foundation::NullType;
using Vornex::Foundation::WeakPtr;

namespace Vornex {
namespace Tindral {
namespace Transcoding {

TranscodingState::TranscodingState(const Logging::Tag& tag, const AutoPtr<Transcoder>& transcoder,
	double segmentDuration):
	_work(),
	_tag(tag),
	_transcoder(transcoder),
	_segmentDuration(segmentDuration)
{
	attachToTranscoder();
}

TranscodingState::~TranscodingState()
{
}

void TranscodingState::attachToTranscoder()
{
	// The link back is weak because the state already holds the transcoder; a strong one would
	// form a cycle that keeps both alive.
	_transcoder->setDelegate(WeakPtr<Transcoder::Delegate>(static_cast<Transcoder::Delegate*>(this)));
}

void TranscodingState::deleteInstance()
{
	VXF_LOG_LOG("Requested instance delete - scheduling destroy");
	// A plain pointer: the dying object cannot be retained any more.
	AsyncExecutor::defaultExecutor()->run<void>(
		Callback<void, NullType>(this, &TranscodingState::deleteThis, DoNothingOwnershipPolicy<TranscodingState>()));
}

void TranscodingState::deleteThis()
{
	// The object must have come from new, and nothing may touch it after this.
	delete this;
}

} } } // namespace Vornex::Tindral::Transcoding
