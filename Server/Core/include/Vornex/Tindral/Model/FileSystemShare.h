#ifndef Vornex_Tindral_Model_FileSystemShare_INCLUDED
#define Vornex_Tindral_Model_FileSystemShare_INCLUDED

#include "Vornex/Tindral/Model/Share.h"

namespace Vornex {
namespace Tindral {
namespace Model {

class FileSystemShare: public Share
	/// A folder of the file system, open to a set of user ids.
{
public:
	FileSystemShare(const Vornex::Foundation::String& id, const Vornex::Foundation::String& name,
		const Vornex::Foundation::String& indexerId, const Vornex::Foundation::Bookmark& bookmark,
		const Vornex::Foundation::Set<Vornex::Foundation::String>& allowedUsers, bool browsable);

	Vornex::Foundation::String shareId() const override;
	Vornex::Foundation::Set<Vornex::Foundation::String> indexerIds() const override;
		/// A set holding exactly the indexer id given at construction (also
		/// when that is empty).
	bool browsable() const override;
	Vornex::Foundation::String name() const override;
	Vornex::Foundation::Bookmark bookmark() const override;

	bool checkAccess(const Vornex::Foundation::String& userId) override;
		/// True for every user when the allowed set is empty, else exactly
		/// for the ids in it (compared byte for byte).

protected:
	~FileSystemShare() override;

private:
	const Vornex::Foundation::String _id;
	const Vornex::Foundation::String _name;
	const Vornex::Foundation::String _indexerId;
	const Vornex::Foundation::Bookmark _bookmark;
	const Vornex::Foundation::Set<Vornex::Foundation::String> _allowedUsers;
	const bool _browsable;
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_FileSystemShare_INCLUDED
