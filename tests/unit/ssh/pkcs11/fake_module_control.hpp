// The test-built PKCS#11 module: one or more slots with one token each, objects the test adds, and
// knobs for the answers of its calls. The test reaches it by dlopen of the same file, so the
// provider code under test and the test share one instance.
#pragma once

#include <p11-kit/pkcs11.h>

extern "C" {
// Forgets every object, knob and record.
void fake_p11_reset();
// Knobs: "initialize_rv", "finalize_rv", "no_finalize", "null_sign" (read by C_GetFunctionList),
// "slots" (tokens present, default 1), "uninitialised_slot" (the first slot's token is not
// initialised), "token_flags", "login_rv", "sign_rv", "sign_length" (bytes C_Sign writes;
// -1 = the capacity), "session_logged_in", "objects_need_login" (nothing is found before a
// successful C_Login).
void fake_p11_set(const char* knob, long value);
// Records: "initialize_calls", "finalize_calls", "sign_calls", "sign_capacity", "login_calls",
// "login_user", "login_pin_null", "sign_mechanism", "initialize_while_initialised" (C_Initialize
// called again before C_Finalize).
long fake_p11_get(const char* record);
// The PIN of the last C_Login ("" when none).
const char* fake_p11_last_pin();
// The calls that matter for a signature, in order: "Login(1) SignInit Login(2) Sign ".
const char* fake_p11_events();
// Adds an object on every token.
void fake_p11_add_object(const CK_ATTRIBUTE* attributes, unsigned long count);
}
