#include "Vornex/Tindral/Model/FileSystemShare.h"

using Vornex::Foundation::Bookmark;
using Vornex::Foundation::Set;
using Vornex::Foundation::String;

namespace Vornex {
namespace Tindral {
namespace Model {

FileSystemShare::FileSystemShare(const String& id, const String& name, const String& indexerId,
	const Bookmark& bookmark, const Set<String>& allowedUsers, bool browsable):
	_id(id),
	_name(name),
	_indexerId(indexerId),
	_bookmark(bookmark),
	_allowedUsers(allowedUsers),
	_browsable(browsable)
{
}

FileSystemShare::~FileSystemShare()
{
}

String FileSystemShare::shareId() const
{
	return _id;
}

Set<String> FileSystemShare::indexerIds() const
{
	return Set<String>{_indexerId};
}

bool FileSystemShare::browsable() const
{
	return _browsable;
}

String FileSystemShare::name() const
{
	return _name;
}

Bookmark FileSystemShare::bookmark() const
{
	return _bookmark;
}

bool FileSystemShare::checkAccess(const String& userId)
{
	return _allowedUsers.empty() || _allowedUsers.contains(userId);
}

} } } // namespace Vornex::Tindral::Model
