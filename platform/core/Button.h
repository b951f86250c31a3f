// SPDX-License-Identifier: MIT
#pragma once

#include "Controls.h"
#include "WidgetSet.h"

#include <memory>

// A push button. It has no behaviour of its own beyond the native one.
class TButton : public TWinControl {
    DECLARE_PUBLISHED(TButton)
public:
    using TWinControl::TWinControl;
    ~TButton() override;

    void CreateNative(TWSForm& form) override;
    void DestroyNative() override;
    TWSButton* Native() const { return native_.get(); }

protected:
    void BoundsChanged() override;
    void CaptionChanged() override;

private:
    std::unique_ptr<TWSButton> native_;
};
