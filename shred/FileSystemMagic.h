// The super-block magic numbers (statfs f_type; linux/magic.h) of the file
// systems the engine tells apart by number.
#ifndef VORN_SHRED_FILESYSTEMMAGIC_H
#define VORN_SHRED_FILESYSTEMMAGIC_H

inline constexpr unsigned long kExt4 = 0xEF53; // ext2, ext3 and ext4 alike
inline constexpr unsigned long kXfs = 0x58465342;
inline constexpr unsigned long kBtrfs = 0x9123683E;
inline constexpr unsigned long kOverlay = 0x794C7630;
inline constexpr unsigned long kFuse = 0x65735546;
inline constexpr unsigned long kNtfs3 = 0x7366746E;
inline constexpr unsigned long kTmpfs = 0x01021994;

#endif // VORN_SHRED_FILESYSTEMMAGIC_H
