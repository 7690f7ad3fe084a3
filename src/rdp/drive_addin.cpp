/*
 * Plugs the folder drive into FreeRDP's device channel. add_drive_share() puts a drive record into
 * the settings, and when the device manager loads the "drive" service, the registered provider
 * hands it folder_device_entry, which opens the folder and registers a device. From then on each
 * server request reaches irp_request, which decodes it, passes it to the FolderDrive and completes
 * the IRP. The provider must be registered before the channels load, or FreeRDP's own addins
 * answer instead.
 */
#include "rdp/drive_addin.hpp"

#include <freerdp/addin.h>
#include <freerdp/channels/channels.h>
#include <freerdp/channels/rdpdr.h>
#include <freerdp/client/channels.h>
#include <freerdp/client/cmdline.h>
#include <winpr/stream.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

#include "logging/log.hpp"
#include "rdp/audio_input_addin.hpp"
#include "rdp/drive_folder.hpp"
#include "rdp/log_targets.hpp"
#include "rdp/touch_addin.hpp"

namespace quorv::rdp {

namespace {

// FreeRDP's device record first, so FreeRDP's DEVICE* is this record's address.
struct FolderDevice {
    DEVICE device;
    drive::FolderDrive* folder;  // owned: released in free_device
    char* name;                  // owned: released in free_device
};
// The cast in folder_device() from DEVICE* to the whole record is valid only for a standard-layout
// type whose first member is the DEVICE.
static_assert(std::is_standard_layout_v<FolderDevice>);

FolderDevice& folder_device(DEVICE* device) {
    return *reinterpret_cast<FolderDevice*>(device);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
}

// Takes everything the record owns back into smart pointers, so the folder, the name and the
// record are freed on return. The stream is freed by hand while the record is still alive.
UINT free_device(DEVICE* device) {
    std::unique_ptr<FolderDevice> owned(&folder_device(device));
    std::unique_ptr<drive::FolderDrive> folder(owned->folder);
    std::unique_ptr<char[]> name(owned->name);
    Stream_Free(owned->device.data, TRUE);
    return CHANNEL_RC_OK;
}

// Each path ends the IRP exactly once, by Complete with a status or by Discard without an answer;
// after that the IRP must not be touched.
UINT irp_request(DEVICE* device, IRP* irp) {
    FolderDevice& d = folder_device(device);
    const drive::IoHeader header{device->id, irp->FileId, irp->CompletionId, irp->MajorFunction,
                                 irp->MinorFunction};
    // The header fields were already read into the IRP, so the body is what remains unread in the
    // input stream.
    const std::span<const std::uint8_t> body(Stream_Pointer(irp->input),
                                             Stream_GetRemainingLength(irp->input));
    auto decoded = drive::decode_request_body(header, body);
    if (!decoded) {
        QLOG_DEBUG(kDriveLog, "RDP drive: {}", decoded.message());
        irp->IoStatus = drive::kStatusUnsuccessful;
        return irp->Complete(irp);
    }
    auto reply = d.folder->handle_drive_io_request(drive::DriveRequest{header, std::move(*decoded)});
    // No reply means the request stays unanswered, as for change notifications and locks.
    if (!reply) return irp->Discard(irp);
    if (!Stream_EnsureRemainingCapacity(irp->output, reply->body.size())) {
        irp->Discard(irp);
        return CHANNEL_RC_NO_MEMORY;
    }
    Stream_Write(irp->output, reply->body.data(), reply->body.size());
    irp->IoStatus = reply->status;
    return irp->Complete(irp);
}

// FreeRDP's device manager asks for the "drive" service once per announced folder.
UINT folder_device_entry(PDEVICE_SERVICE_ENTRY_POINTS entry_points) {
    auto* drive = reinterpret_cast<RDPDR_DRIVE*>(entry_points->device);
    if (!drive || !drive->Path || !drive->Name) return ERROR_INVALID_PARAMETER;
    auto folder = drive::FolderDrive::open(drive->Path, drive->Name);
    if (!folder) {
        QLOG_WARN(kDriveLog, "RDP drive: cannot share {}: {}", drive->Path, folder.message());
        return ERROR_FILE_NOT_FOUND;
    }
    // The device needs its own copy of the name, because the record's string belongs to the
    // settings. Until the release() calls below, an early return frees all that was made so far.
    const std::size_t name_length = std::strlen(drive->Name);
    auto name = std::make_unique<char[]>(name_length + 1);
    std::memcpy(name.get(), drive->Name, name_length + 1);
    auto device = std::make_unique<FolderDevice>();
    device->device.type = RDPDR_DTYP_FILESYSTEM;
    device->device.name = name.get();
    device->device.IRPRequest = irp_request;
    device->device.Free = free_device;
    // The announcement's device data: the name as bytes, NUL included, non-ASCII as "_".
    device->device.data = Stream_New(nullptr, name_length + 1);
    if (!device->device.data) return CHANNEL_RC_NO_MEMORY;
    for (std::size_t i = 0; i <= name_length; ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        Stream_Write_UINT8(device->device.data, c > 0x7F ? '_' : c);
    }
    // Ownership moves into the raw fields once nothing but the registration can fail, since
    // free_device releases them from there.
    device->folder = folder->release();
    device->name = name.release();
    const UINT error = entry_points->RegisterDevice(entry_points->devman, &device->device);
    if (error != CHANNEL_RC_OK) {
        // A refused device is still ours. free_device also frees the folder, name and stream,
        // which the record's own destructor would leave behind.
        free_device(&device.release()->device);
        return error;
    }
    (void)device.release();  // FreeRDP's device manager owns it now: free_device releases it
    return CHANNEL_RC_OK;
}

// Asked for each addin FreeRDP loads. The name alone is not enough: "drive" must come as a device
// service without a subsystem, and the two channel clients must be asked for as dynamic channels.
PVIRTUALCHANNELENTRY provider(LPCSTR name, LPCSTR subsystem, LPCSTR type, DWORD flags) {
    if (name && std::strcmp(name, "drive") == 0 && !subsystem && type &&
        std::strcmp(type, "DeviceServiceEntry") == 0)
        return reinterpret_cast<PVIRTUALCHANNELENTRY>(  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
            reinterpret_cast<void (*)()>(folder_device_entry));
    // Touch and pen: our own input channel client in place of FreeRDP's.
    if (name && std::strcmp(name, "rdpei") == 0 && (flags & FREERDP_ADDIN_CHANNEL_DYNAMIC))
        return touch_channel_entry();
    // The microphone: FreeRDP's client, its channel's messages sent by the session's loop.
    if (name && std::strcmp(name, "audin") == 0 && !subsystem && (flags & FREERDP_ADDIN_CHANNEL_DYNAMIC))
        return audio_input_entry();
    return freerdp_channels_load_static_addin_entry(name, subsystem, type, flags);
}

}  // namespace

void register_addin_provider() {
    static std::once_flag once;
    std::call_once(once, [] { freerdp_register_addin_provider(provider, 0); });
}

bool add_drive_share(rdpSettings* settings, const DriveShare& share) {
    // Allocated with the C functions because the settings' device collection takes the record over
    // and frees it with free(). The zeroed memory makes a failed _strdup harmless below, as free()
    // accepts null.
    auto drive = static_cast<RDPDR_DRIVE*>(calloc(1, sizeof(RDPDR_DRIVE)));
    if (!drive) return false;
    drive->Type = RDPDR_DTYP_FILESYSTEM;
    drive->Name = _strdup(share.name.c_str());
    drive->Path = _strdup(share.path.c_str());
    // Once the collection has accepted the record it must not be freed here.
    if (!drive->Name || !drive->Path ||
        !freerdp_device_collection_add(settings, reinterpret_cast<RDPDR_DEVICE*>(drive))) {
        free(drive->Name);
        free(drive->Path);
        free(drive);
        return false;
    }
    freerdp_settings_set_bool(settings, FreeRDP_DeviceRedirection, TRUE);
    freerdp_settings_set_bool(settings, FreeRDP_RedirectDrives, TRUE);
    return true;
}

bool load_device_channel(rdpChannels* channels, rdpSettings* settings) {
    // The entry is looked up in FreeRDP's built-in table directly, without the provider. The flag
    // asks for the extended entry point, which is returned under the plain type, hence the cast
    // back.
    auto entry =
        reinterpret_cast<PVIRTUALCHANNELENTRYEX>(  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
            reinterpret_cast<void (*)()>(freerdp_channels_load_static_addin_entry(
                "rdpdr", nullptr, nullptr, FREERDP_ADDIN_CHANNEL_STATIC | FREERDP_ADDIN_CHANNEL_ENTRYEX)));
    // The device channel reads its settings (computer name, devices) from the extra data.
    return entry && freerdp_channels_client_load_ex(channels, settings, entry, settings) == 0;
}

}  // namespace quorv::rdp
