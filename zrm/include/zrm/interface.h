// libZRMInterface: the object model of the diagnostics suite and its facade.
#ifndef ZRM_INTERFACE_H
#define ZRM_INTERFACE_H

#include "zrm/InterfaceManager.h"
#include "zrm/KeyedObjects.h"
#include "zrm/Model.h"

#endif
