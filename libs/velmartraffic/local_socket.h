// Local sockets (AF_UNIX) of this user, as the traffic sockets and the brain's control socket
// make and find them: their addresses, a bind that leaves the socket closed to other users,
// and the checks of what is at a socket's path. No umask is touched: it is the whole
// process's, and other threads make files meanwhile.
#pragma once

#include <sys/un.h>

#include <string>

namespace velmar::traffic {

// The address of the socket at `path`: false when the path is empty or too long for one.
bool socketAddress(const std::string& path, sockaddr_un& address);

// Whether `path` itself (not what a link there points to) is a socket of this user.
bool isOurSocket(const std::string& path);

// Binds `fd` to the socket path `address` and narrows the socket to mode 600: 0, or the
// error number (nothing left at the path then). The folder must be closed to other users
// (mode 700): the socket is theirs to reach only for the moment between bind and chmod.
int bindPrivate(int fd, const sockaddr_un& address);

// Whether a process listens at the stream socket `address`. Never waits: a listener whose
// queue is full counts as listening.
bool streamListening(const sockaddr_un& address);

}  // namespace velmar::traffic
