// Big-endian fields of SCSI data (CDBs, parameter lists, element and log pages), read the
// same way by both modules. The caller makes sure the bytes are there.
#ifndef TAPEPLATFORM_BIGENDIAN_H
#define TAPEPLATFORM_BIGENDIAN_H

#include <cstdint>

namespace TapePlatform
{

inline std::uint32_t be16(const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 8) | p[1];
}

inline std::uint32_t be24(const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
}

inline std::uint32_t be32(const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 24) | be24(p + 1);
}

} // namespace TapePlatform

#endif
