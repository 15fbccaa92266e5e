// The MessageTable numbers of the texts the disk services show.
#pragma once

namespace disk::msg {

// These numbers must match the message table: a wrong one still compiles and shows another text.
constexpr int kPressAnyKey = 0;
constexpr int kTypeAnyKeyToStop = 29;
constexpr int kWriteProtected = 31;
constexpr int kInsertNewDiskette = 32;
constexpr int kDiskDefective = 33;
constexpr int kDiskFull = 35;
constexpr int kFileTooLarge = 36;
constexpr int kTargetTooFull = 37;
// This and kEncountered stand on either side of the error code in one line.
constexpr int kCriticalError = 38;
constexpr int kEncountered = 39;
constexpr int kBytesLeft = 40;
// Shown directly after the drive, as in "A:", with the four kFormatOffer lines on the rows below.
constexpr int kNotFormatted = 43;
constexpr int kFilesize = 44;
constexpr int kBytes = 45;
// readSectors adds the line break itself; writeSectors prints kCriticalWriteError as it stands.
constexpr int kDiskUnreadable = 46;
constexpr int kCannotFormatFixed1 = 51;
constexpr int kCannotFormatFixed2 = 52;
constexpr int kCannotFormatFixed3 = 53;
constexpr int kDoorOpen = 54;
constexpr int kCloseDoor = 55;
constexpr int kContinueOrAbort = 57;
constexpr int kTypeYAfterInserting = 58;
constexpr int kFormatOffer1 = 60;
constexpr int kFormatOffer2 = 61;
constexpr int kFormatOffer3 = 62;
constexpr int kFormatOffer4 = 63;
constexpr int kTypeSToSkip = 64;
constexpr int kContinueWithNext = 65;
constexpr int kTypeAToAbort = 66;
constexpr int kPressAnyKeyParenthesised = 74;
constexpr int kPathDoesNotExist = 76;
constexpr int kTypeZToZap = 94;
constexpr int kZapping = 95;
constexpr int kDiskWillBeErased = 100;
constexpr int kCriticalWriteError = 103;

}  // namespace disk::msg
