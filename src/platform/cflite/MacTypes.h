/*
 * Gives the toolbox type names fixed widths from <stdint.h>, and the extern "C" guard lets C and
 * C++ sources share them. Boolean is one unsigned byte rather than bool, and Handle is a pointer
 * to a Ptr.
 */
#pragma once
// The basic integer and status types that the toolbox interfaces are written in.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t UInt8;
typedef int8_t SInt8;
typedef uint16_t UInt16;
typedef int16_t SInt16;
typedef uint32_t UInt32;
typedef int32_t SInt32;
typedef uint64_t UInt64;
typedef int64_t SInt64;
typedef float Float32;
typedef double Float64;
typedef unsigned char Boolean;
typedef uint16_t UniChar;
typedef uint32_t UTF32Char;
typedef uint16_t UniCharCount16;
typedef int16_t OSErr;
typedef int32_t OSStatus;
typedef uint32_t FourCharCode;
typedef FourCharCode OSType;
typedef uint32_t TextEncoding;
typedef char* Ptr;
typedef Ptr* Handle;
typedef long Size;

enum { noErr = 0 };

#ifdef __cplusplus
}
#endif
