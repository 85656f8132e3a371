#ifndef QUILLON_GRALLIS_H
#define QUILLON_GRALLIS_H

// "grallis": encodes raw video to H.264 by handing each buffer to the
// encoder program Grallis through the atom protocol and pushing the coded
// buffers that come back.

#include <gst/gst.h>

namespace Vornex {
namespace Tindral {
namespace External {
class Client;
} } }

G_BEGIN_DECLS

void grallis_register();
	/// Creates the encoder client (the program starts with the first stream,
	/// or at once after grallis_launch) and registers the element.
void grallis_launch();
	/// Starts the encoder program now (the server does at start-up).
void grallis_deregister();
	/// Stops the encoder program for good and drops the client.

GType grallis_get_type();

G_END_DECLS

Vornex::Tindral::External::Client* grallis_client();
	/// The process's encoder client; null when not registered.

#endif
