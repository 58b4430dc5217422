// The per-device mouse, virtual-key and input-playback built-ins of the device group: thin shells over the input
// module. Each call registers one run of the group's registration order.
#pragma once

// Zubo_MouseCheckButton ... Zubo_AddVirtualKey.
void InitDeviceMouseAliasFunctions();
// device_mouse_x_to_gui ... virtual_key_hide.
void InitDeviceMouseFunctions();
// kzp_input_playback, kzp_record_input_playback, kzp_save_input_playback.
void InitInputPlaybackFunctions();
