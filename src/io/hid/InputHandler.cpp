/*
 * Owns a set of HID devices through raw pointers and passes polling and state resets on to each of
 * them. AddDevice hands a device over, and FreeDevices deletes them all when the handler is
 * destroyed or assigned to. Copying clones every device, so the two handlers share none, while
 * moving passes the pointers on.
 */
#include "ulm/io/hid/InputHandler.h"

#include <utility>

namespace ulm
{

InputHandler::~InputHandler()
{
    FreeDevices();
}

InputHandler::InputHandler() : hashId(0) {}

InputHandler::InputHandler(Str_8 id) : hashId(id.Hash_64()), id(std::move(id)) {}

InputHandler::InputHandler(const InputHandler& ih) : hashId(ih.hashId), id(ih.id), devices(ih.devices.Size())
{
    // Copied pointers would be deleted twice, once by each handler, so each slot gets its own
    // clone.
    for (UInt_64 i = 0; i < ih.devices.Size(); ++i)
        devices[i] = ih.devices[i]->Clone();
}

InputHandler::InputHandler(InputHandler&& ih) noexcept
    : hashId(ih.hashId), id(std::move(ih.id)), devices(std::move(ih.devices))
{
    ih.hashId = 0;
}

InputHandler& InputHandler::operator=(const InputHandler& ih)
{
    if (this == &ih)
        return *this;
    // Must stay behind the self check, or it would delete the very devices about to be cloned.
    FreeDevices();
    hashId = ih.hashId;
    id = ih.id;
    devices = Array<HID*, UInt_64>(ih.devices.Size());
    for (UInt_64 i = 0; i < ih.devices.Size(); ++i)
        devices[i] = ih.devices[i]->Clone();
    return *this;
}

InputHandler& InputHandler::operator=(InputHandler&& ih) noexcept
{
    if (this == &ih)
        return *this;
    // The old devices go first, since overwriting their pointers would leak them.
    FreeDevices();
    hashId = ih.hashId;
    id = std::move(ih.id);
    devices = std::move(ih.devices);
    ih.hashId = 0;
    return *this;
}

bool InputHandler::operator==(UInt_64 otherHashId) const
{
    return hashId == otherHashId;
}

bool InputHandler::operator!=(UInt_64 otherHashId) const
{
    return hashId != otherHashId;
}

bool InputHandler::Initialize()
{
    return !IsInitialized();
}

bool InputHandler::Release()
{
    if (!IsInitialized())
        return false;
    FreeDevices();
    return true;
}

void InputHandler::Poll()
{
    for (UInt_64 i = 0; i < devices.Size(); ++i)
        devices[i]->Poll();
}

bool InputHandler::IsInitialized() const
{
    return false;
}

UInt_64 InputHandler::GetHashId() const
{
    return hashId;
}

Str_8 InputHandler::GetId() const
{
    return id;
}

void InputHandler::ResetAllStates()
{
    for (UInt_64 i = 0; i < devices.Size(); ++i)
        devices[i]->ReleaseAll();
}

bool InputHandler::HasDevice(UInt_64 deviceId) const
{
    return GetDevice(deviceId) != nullptr;
}

bool InputHandler::AddDevice(HID* device)
{
    // On false the caller still owns the device. Null is tested first because the id is read
    // through the pointer, and an id already present is refused.
    if (!device || HasDevice(device->GetId()))
        return false;
    devices.Push(device);
    return true;
}

HID* InputHandler::GetDevice(UInt_64 deviceId) const
{
    for (UInt_64 i = 0; i < devices.Size(); ++i)
        if (*devices[i] == deviceId)
            return devices[i];
    return nullptr;
}

HID* InputHandler::GetDeviceByType(UInt_8 type) const
{
    for (UInt_64 i = 0; i < devices.Size(); ++i)
        if (devices[i]->GetType() == type)
            return devices[i];
    return nullptr;
}

void InputHandler::FreeDevices()
{
    for (UInt_64 i = 0; i < devices.Size(); ++i)
        delete devices[i];
    // Drops the dangling pointers, so a later call finds nothing to delete again.
    devices.Clear();
}

} // namespace ulm
