// SPDX-License-Identifier: MIT
// Exceptions of the platform. Tests tell failures apart by type; the texts are
// for the user.
#pragma once

#include <stdexcept>
#include <string>

class EPlatformError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A resource the program needs is not in the executable.
class EResNotFound : public EPlatformError {
public:
    using EPlatformError::EPlatformError;
};

// A form stream that is not well formed: bad signature, unknown value tag,
// a stream that ends early or runs on past its end.
class EReadError : public EPlatformError {
public:
    using EPlatformError::EPlatformError;
};

// A well-formed stream that names something the program does not have.
class EClassNotFound : public EReadError {
public:
    using EReadError::EReadError;
};

class EPropertyError : public EReadError {
public:
    using EReadError::EReadError;
};

class EMethodNotFound : public EReadError {
public:
    using EReadError::EReadError;
};

// A component name that is not an identifier, or that its owner already has.
class EComponentError : public EPlatformError {
public:
    using EPlatformError::EPlatformError;
};
