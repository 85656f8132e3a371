#ifndef Vornex_Tindral_Model_MusicIndexer_INCLUDED
#define Vornex_Tindral_Model_MusicIndexer_INCLUDED

#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Model/Indexer.h"
#include "Vornex/Tindral/Model/MediaInfoStore.h"

#include <sys/types.h>

#include <utility>
#include <vector>

namespace Vornex {
namespace Tindral {
namespace Model {

class MusicIndexer: public Indexer
	/// Keeps the metadata store in step with the music files (".m4a",
	/// ".mp3", ".ogv", ".flac", ".fla", any case) of the shares' folder
	/// trees: new or changed files are read with the audio analysis and
	/// stored, records of vanished files are removed, records of other
	/// files are left alone. An unchanged file (same size and time) is not
	/// opened. The whole run holds one unit of work on the store.
	///
	/// Symbolic links are followed; a folder already on the current walk
	/// (same device and inode) is skipped, so link loops end.
{
	VXF_LOGGING_CATEGORY("core.musicIndexer")

public:
	typedef Vornex::Foundation::AutoPtr<MusicIndexer> Ptr;

	static const Vornex::Foundation::String ID;
		/// "MusicIndexer"

	MusicIndexer();
		/// Works on MediaInfoStore::instance().

	explicit MusicIndexer(const MediaInfoStore::Ptr& store);
		/// Works on that store.

	Vornex::Foundation::String indexerId() const override;
	Vornex::Foundation::String displayName() const override;
		/// "Music Indexer"

	void index(MutableIndexingState& state, const Share::List& shares) override;

	void indexFolder(MutableIndexingState& state, const Vornex::Foundation::String& folder);
		/// One folder and, after its files, its subfolders in listing order.

	static bool isMusicFile(const Vornex::Foundation::String& name);
		/// Whether the name's extension is one of the five.

	static MediaInfoStore::Key::List::iterator findKey(MediaInfoStore::Key::List& keys, const MediaInfoStore::Key& key);
		/// The first key of the same category, name and directory, or end.

protected:
	~MusicIndexer() override;

private:
	MediaInfoStore& store();
	void walk(MutableIndexingState& state, const Vornex::Foundation::String& folder,
		std::vector<std::pair<dev_t, ino_t> >& onWalk);

	MediaInfoStore::Ptr _store;
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_MusicIndexer_INCLUDED
