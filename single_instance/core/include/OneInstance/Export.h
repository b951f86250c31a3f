/* SPDX-License-Identifier: MIT */
/**
 * @file
 * @brief What the library's shared objects export.
 *
 * The libraries are built with hidden visibility: only what these macros mark
 * is exported from `liboneinstance-core.so` (or its DLL) and the helpers'.
 * A shared build defines `ONEINSTANCE_SHARED` for its users (CMake's targets
 * and pkg-config's `--cflags` carry it); a static build leaves it undefined
 * and the macros empty. Each library defines its own `*_BUILDING` while it
 * is compiled, so that on Windows it exports what its users import.
 */
#ifndef ONEINSTANCE_EXPORT_H
#define ONEINSTANCE_EXPORT_H

#if defined(_WIN32) || defined(__CYGWIN__)
#define ONEINSTANCE_EXPORT_ __declspec(dllexport)
#define ONEINSTANCE_IMPORT_ __declspec(dllimport)
#elif defined(__GNUC__)
#define ONEINSTANCE_EXPORT_ __attribute__((visibility("default")))
#define ONEINSTANCE_IMPORT_ __attribute__((visibility("default")))
#else
#define ONEINSTANCE_EXPORT_
#define ONEINSTANCE_IMPORT_
#endif

#if !defined(ONEINSTANCE_SHARED)
#define ONEINSTANCE_API
#define ONEINSTANCE_GTK3_API
#define ONEINSTANCE_GTK4_API
#define ONEINSTANCE_QT5_API
#define ONEINSTANCE_QT6_API
#else
/** Marks what `liboneinstance-core` exports. */
#if defined(ONEINSTANCE_CORE_BUILDING)
#define ONEINSTANCE_API ONEINSTANCE_EXPORT_
#else
#define ONEINSTANCE_API ONEINSTANCE_IMPORT_
#endif
/** Marks what `liboneinstance-gtk3` exports. */
#if defined(ONEINSTANCE_GTK3_BUILDING)
#define ONEINSTANCE_GTK3_API ONEINSTANCE_EXPORT_
#else
#define ONEINSTANCE_GTK3_API ONEINSTANCE_IMPORT_
#endif
/** Marks what `liboneinstance-gtk4` exports. */
#if defined(ONEINSTANCE_GTK4_BUILDING)
#define ONEINSTANCE_GTK4_API ONEINSTANCE_EXPORT_
#else
#define ONEINSTANCE_GTK4_API ONEINSTANCE_IMPORT_
#endif
/** Marks what `liboneinstance-qt5` exports. */
#if defined(ONEINSTANCE_QT5_BUILDING)
#define ONEINSTANCE_QT5_API ONEINSTANCE_EXPORT_
#else
#define ONEINSTANCE_QT5_API ONEINSTANCE_IMPORT_
#endif
/** Marks what `liboneinstance-qt6` exports. */
#if defined(ONEINSTANCE_QT6_BUILDING)
#define ONEINSTANCE_QT6_API ONEINSTANCE_EXPORT_
#else
#define ONEINSTANCE_QT6_API ONEINSTANCE_IMPORT_
#endif
#endif

#endif
