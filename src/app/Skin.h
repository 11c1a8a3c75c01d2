#pragma once
class Form1;

// Our skin component: loads a skin file and applies it to a window.
class SkinFramework {
public:
    virtual ~SkinFramework() = default;
};

// Start-up step 104: when the skin file is beside the program, recolour the window and skin it.
void ApplySkin(Form1& form);
