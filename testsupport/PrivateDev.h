// A /dev of the calling process's own: a new mount namespace with private mounts and an
// empty tmpfs over /dev that holds only /dev/null and a private pty instance (what
// umockdev's preload library needs). Nothing the process opens under /dev afterwards
// reaches the machine's devices. Needs root.
#ifndef TESTSUPPORT_PRIVATEDEV_H
#define TESTSUPPORT_PRIVATEDEV_H

namespace TestSupport
{

// nullptr when done; otherwise the step that failed, with errno set.
const char* enterPrivateDev();

} // namespace TestSupport

#endif
