// SPDX-License-Identifier: MIT
// Applies a form stream to a root component: constructs each streamed object
// by class name (the type of one of the root's published fields: a form
// makes what it declares), sets published properties by name, binds events to
// the root's published methods by name and sets the root's published fields
// to the components made. Names and enumeration identifiers match in any
// letter case, as form texts are written.
//
// The whole stream is decoded before any component is made, so a truncated or
// malformed stream makes nothing. A stream that names something unknown fails
// part way; what was made is owned by the root, which the caller then destroys.
#pragma once

#include "FormStream.h"

#include <string_view>

class TComponent;

void ReadComponentFromStream(TComponent& root, std::string_view bytes);
void ApplyStreamObject(TComponent& root, const TStreamObject& tree);
