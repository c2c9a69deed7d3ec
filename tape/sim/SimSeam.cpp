// Programs linked with tape_sim answer TapePlatform::os() with the simulated machine.
#include "tapesim/Bus.h"

namespace TapePlatform
{
Os& os()
{
    return TapeSim::bus();
}
} // namespace TapePlatform
