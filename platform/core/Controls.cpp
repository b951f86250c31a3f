// SPDX-License-Identifier: MIT
#include "Controls.h"

#include <algorithm>

int ScaleValue(int designValue, int ppi)
{
    // Forms are designed at 96 ppi; round to nearest like MulDiv does.
    const long long v = static_cast<long long>(designValue) * ppi;
    // Division truncates toward zero, so half the divisor is added with the sign of the value. At
    // 120 ppi, 75 gives 9048 / 96 = 94 and -75 gives -94.
    return static_cast<int>(v >= 0 ? (v + 48) / 96 : (v - 48) / 96);
}

const TClassInfo& TControl::ClassInfo()
{
    static TClassInfo info = TClassInfo("TControl", &TComponent::ClassInfo(), nullptr)
                                 .Property(published::Integer("Left", &TControl::SetLeft))
                                 .Property(published::Integer("Top", &TControl::SetTop))
                                 .Property(published::Integer("Width", &TControl::SetWidth))
                                 .Property(published::Integer("Height", &TControl::SetHeight))
                                 .Property(published::String("Caption", &TControl::SetCaption));
    return info;
}

TControl::~TControl()
{
    SetParent(nullptr);
}

void TControl::SetLeft(int v)
{
    SetBounds(v, top_, width_, height_);
}
void TControl::SetTop(int v)
{
    SetBounds(left_, v, width_, height_);
}
void TControl::SetWidth(int v)
{
    SetBounds(left_, top_, v, height_);
}
void TControl::SetHeight(int v)
{
    SetBounds(left_, top_, width_, v);
}

void TControl::SetBounds(int left, int top, int width, int height)
{
    left_ = left;
    top_ = top;
    // Negative sizes become 0; positions may be negative.
    width_ = std::max(0, width);
    height_ = std::max(0, height);
    BoundsChanged();
}

void TControl::SetCaption(const std::string& v)
{
    caption_ = v;
    CaptionChanged();
}

void TControl::SetParent(TWinControl* parent)
{
    if (parent == parent_) return;
    // The control leaves the old parent's list before it joins the new one, so it is never listed
    // twice. A null parent just unlinks it.
    if (parent_) {
        auto& list = parent_->controls_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    parent_ = parent;
    if (parent_) parent_->controls_.push_back(this);
}

void TControl::ScaleTo(int ppi)
{
    SetBounds(ScaleValue(left_, ppi), ScaleValue(top_, ppi), ScaleValue(width_, ppi), ScaleValue(height_, ppi));
}

const TClassInfo& TWinControl::ClassInfo()
{
    static TClassInfo info = TClassInfo("TWinControl", &TControl::ClassInfo(), nullptr)
                                 .Property(published::Integer("TabOrder", &TWinControl::SetTabOrder));
    return info;
}

TWinControl::~TWinControl()
{
    // Iterates over a copy because SetParent erases from controls_ during the loop.
    for (TControl* c : std::vector<TControl*>(controls_)) c->SetParent(nullptr);
}

void TWinControl::SetTabOrder(int v)
{
    tabOrder_ = v;
}
