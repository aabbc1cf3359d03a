// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "view/WindowPlacement.h"

#include <QMainWindow>

namespace tavro {
class Settings;
}

/**
 * A main window that remembers its size and position between runs, in the
 * settings section "Window size": "Rect" (the restored rectangle), "icon"
 * (minimised at exit) and "max" (maximised at exit), and the tool bars'
 * state beside them.
 */
class CTavroFrame : public QMainWindow
{
    Q_OBJECT

public:
    /// `settings` may be null: the window then opens at the default size and remembers nothing.
    explicit CTavroFrame(tavro::Settings* settings, QWidget* parent = nullptr);
    ~CTavroFrame() override;

    /// The restored (normal) rectangle of the window frame, whatever its state now.
    PlacementRect normalPlacement() const;
    /// Moves and sizes the restored window; a maximised or minimised window keeps its state.
    void setNormalPlacement(const PlacementRect& rect);

    /// Writes the placement and the tool bars' state; done once, when the frame goes for good.
    void savePlacement();

    static constexpr const char* kPlacementSection = "Window size";

protected:
    /// Sizes the window from the stored placement; called once, before the window is first shown.
    void applyStoredPlacement();
    /// Whether the window counts as minimised for the stored "icon" (the main frame hidden in the tray does).
    virtual bool minimisedForPlacement() const;
    bool event(QEvent* event) override;

    tavro::Settings* m_settings;

private:
    bool m_firstActivation = true;
    bool m_placementSaved = false;
};
