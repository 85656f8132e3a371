#ifndef QuillonTest_KeyBitsScope_INCLUDED
#define QuillonTest_KeyBitsScope_INCLUDED

#include "Vornex/Tindral/Network/X509CertificateGenerator.h"

namespace QuillonTest {

class KeyBitsScope
	/// Sets the size of the keys the process makes and puts the previous
	/// size back when the test ends, so that a later test of the process
	/// sees the size it expects.
{
public:
	explicit KeyBitsScope(int bits):
		_previous(Vornex::Tindral::Network::X509CertificateGenerator::keyBits())
	{
		Vornex::Tindral::Network::X509CertificateGenerator::setKeyBits(bits);
	}

	~KeyBitsScope()
	{
		Vornex::Tindral::Network::X509CertificateGenerator::setKeyBits(_previous);
	}

	KeyBitsScope(const KeyBitsScope&) = delete;
	KeyBitsScope& operator=(const KeyBitsScope&) = delete;

private:
	int _previous;
};

} // namespace QuillonTest

#endif // QuillonTest_KeyBitsScope_INCLUDED
