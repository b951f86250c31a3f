// SPDX-License-Identifier: MIT
#include "Button.h"

const TClassInfo& TButton::ClassInfo()
{
    static TClassInfo info("TButton", &TWinControl::ClassInfo(), ComponentFactory<TButton>);
    return info;
}

TButton::~TButton() = default;

void TButton::CreateNative(TWSForm& form)
{
    native_ = WidgetSet().CreateButton(*this, form);
    native_->SetBounds(Left(), Top(), Width(), Height());
    native_->SetCaption(Caption());
}

void TButton::DestroyNative()
{
    native_.reset();
}

void TButton::BoundsChanged()
{
    if (native_) native_->SetBounds(Left(), Top(), Width(), Height());
}

void TButton::CaptionChanged()
{
    if (native_) native_->SetCaption(Caption());
}
