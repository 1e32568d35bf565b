/*
 * Holds the address lists that kCardTypes points its ports, memory and reset members at, one list
 * per card type and address kind. Each entry pairs the text a list shows with the value stored as
 * the entry's item data. Every table ends with {nullptr, 0}, since readers walk a list until the
 * text is null, so any new entry goes before that terminator.
 */
#include <velmar/devices/address_tables.h>

namespace velmar::port {

const AddressEntry ArcnetPortAddresses[] = {
    {"260", 0x260}, {"290", 0x290}, {"2E0", 0x2E0}, {"2F0", 0x2F0},
    {"300", 0x300}, {"350", 0x350}, {"380", 0x380}, {"3E0", 0x3E0},
    {nullptr, 0},
};

// Only the ARCNET card type has a memory list; every other card type's memory member is null.
const AddressEntry ArcnetMemoryAddresses[] = {
    {"C0000", 0xC0000}, {"C4000", 0xC4000}, {"C8000", 0xC8000}, {"CC000", 0xCC000}, {"D0000", 0xD0000},
    {"D4000", 0xD4000}, {"D8000", 0xD8000}, {"DC000", 0xDC000}, {"E0000", 0xE0000},
    {nullptr, 0},
};

// Here the text carries a name after the hex digits, so the value follows the leading digits only:
// "3F8 COM1" stores 0x3F8.
const AddressEntry Tq3PortAddresses[] = {
    {"3F8 COM1", 0x3F8}, {"2F8 COM2", 0x2F8}, {"3E8 COM3", 0x3E8}, {"2E8 COM4", 0x2E8},
    {"348 COM3 Velmar", 0x348}, {"340 COM4 Velmar", 0x340}, {"248 COM5", 0x248}, {"240 COM6", 0x240},
    {nullptr, 0},
};

const AddressEntry Tq2PortAddresses[] = {
    {"100", 0x100}, {"140", 0x140}, {"180", 0x180}, {"280", 0x280},
    {nullptr, 0},
};

// TQ2 is the only card type with a reset list to choose from.
const AddressEntry Tq2ResetAddresses[] = {
    {"0E0", 0x0E0}, {"1E0", 0x1E0}, {"2E0", 0x2E0}, {"3E0", 0x3E0},
    {nullptr, 0},
};

// TQ9 has no reset list: its reset address is the port address plus kTq9ResetOffset, so port 0x220
// gives reset 0x226.
const AddressEntry Tq9PortAddresses[] = {
    {"220", 0x220},
    {"230", 0x230},
    {"240", 0x240},
    {"250", 0x250},
    {"260", 0x260},
    {"280", 0x280},
    {"290", 0x290},
    {"2A0", 0x2A0},
    {"2B0", 0x2B0},
    {"3E0", 0x3E0},
    {nullptr, 0},
};

// Every multiple of 8 from 0x240 to 0x3F8.
const AddressEntry Tq7PortAddresses[] = {
    {"240", 0x240},
    {"248", 0x248},
    {"250", 0x250},
    {"258", 0x258},
    {"260", 0x260},
    {"268", 0x268},
    {"270", 0x270},
    {"278", 0x278},
    {"280", 0x280},
    {"288", 0x288},
    {"290", 0x290},
    {"298", 0x298},
    {"2A0", 0x2A0},
    {"2A8", 0x2A8},
    {"2B0", 0x2B0},
    {"2B8", 0x2B8},
    {"2C0", 0x2C0},
    {"2C8", 0x2C8},
    {"2D0", 0x2D0},
    {"2D8", 0x2D8},
    {"2E0", 0x2E0},
    {"2E8", 0x2E8},
    {"2F0", 0x2F0},
    {"2F8", 0x2F8},
    {"300", 0x300},
    {"308", 0x308},
    {"310", 0x310},
    {"318", 0x318},
    {"320", 0x320},
    {"328", 0x328},
    {"330", 0x330},
    {"338", 0x338},
    {"340", 0x340},
    {"348", 0x348},
    {"350", 0x350},
    {"358", 0x358},
    {"360", 0x360},
    {"368", 0x368},
    {"370", 0x370},
    {"378", 0x378},
    {"380", 0x380},
    {"388", 0x388},
    {"390", 0x390},
    {"398", 0x398},
    {"3A0", 0x3A0},
    {"3A8", 0x3A8},
    {"3B0", 0x3B0},
    {"3B8", 0x3B8},
    {"3C0", 0x3C0},
    {"3C8", 0x3C8},
    {"3D0", 0x3D0},
    {"3D8", 0x3D8},
    {"3E0", 0x3E0},
    {"3E8", 0x3E8},
    {"3F0", 0x3F0},
    {"3F8", 0x3F8},
    {nullptr, 0},
};

}  // namespace velmar::port
