#pragma once

#include <QList>
#include <QString>

#include <optional>

class QWidget;

// Applies the current language file to a window: its font, its caption and the texts of its controls.
// Every window of the program describes what it translates in a TranslateScheme and calls
// TranslateForm with it.
//
// Keys of the "Translation" section are made of the window's name and each control's objectName:
//   <window>.caption                         the window's caption
//   <window>.<control>.caption               text of a label, button, check box, group box, tab,
//                                            menu, menu item or action
//   <window>.<control>.hint                  tool tip of a button, tool button or check box
//   <window>.<list>.Columns[i].caption       caption of column i (from 0) of a list
//   <window>.<group>.items[i]                text of item i (from 0) of a radio group
// Each key is read with the control's current text as its default.
//
// Reading modes:
//   A  from the file given in the scheme (the window's own copy of the language file path), read once
//      for the pass; the result is always set (a missing file or key gives back the current text);
//   B  through GetLangText; the result is set only when it is not empty;
//   C  through GetLangText; the result is always set.
//
// Kinds of control, as Qt sees them:
//   Label       QLabel
//   Button      QPushButton
//   ToolButton  QToolButton
//   CheckBox    QCheckBox (a Ttntmycheckbox gets its caption through setCaption, so auto-size applies)
//   GroupBox    QGroupBox without the "radioGroup" property
//   RadioGroup  QGroupBox whose dynamic property "radioGroup" is true; its items are its QRadioButton
//               children in creation order
//   TabSheet    a page of a QTabWidget (its tab text)
//   MenuItem    a QMenu (its title) or a QAction shown in a menu, separators excepted
//   Action      a QAction shown in no menu
//   ListView    a QTreeWidget (header captions) or another QAbstractItemView (model header data)
// Objects without a name, and Qt's internal ones ("qt_..."), are left alone. Controls are visited in
// creation order (QObject::findChildren order).
enum class TranslateMode { A, B, C };

enum class ControlKind {
    Label,
    Button,
    ToolButton,
    CheckBox,
    GroupBox,
    RadioGroup,
    TabSheet,
    MenuItem,
    Action,
    ListView
};

struct TranslateRule
{
    enum Flag : unsigned {
        Caption = 1,              // ".caption" (columns for lists, caption and items for radio groups)
        Hint = 2,                 // ".hint" into the tool tip
        HintFromCaption = 4,      // the tool tip becomes the caption read
        AutoSize = 8,             // check boxes: turn Ttntmycheckbox auto-size on afterwards
        OnlyUnboundMenuItems = 16 // menu items: only those bound to no action, separators excepted
    };

    TranslateRule(ControlKind kind, unsigned flags = Caption,
                  std::optional<TranslateMode> mode = std::nullopt)
        : kind(kind), caption(flags & Caption), hint(flags & Hint), hintFromCaption(flags & HintFromCaption),
          autoSize(flags & AutoSize), onlyUnboundMenuItems(flags & OnlyUnboundMenuItems), mode(mode)
    {}

    ControlKind kind;
    bool caption;
    bool hint;
    bool hintFromCaption;
    bool autoSize;
    bool onlyUnboundMenuItems;
    std::optional<TranslateMode> mode; // overrides the scheme's mode for this kind
};

struct TranslateScheme
{
    QString windowName;                       // e.g. "Frm_main"
    TranslateMode mode = TranslateMode::A;    // for the controls
    std::optional<TranslateMode> captionMode; // empty: the window keeps its caption
    QList<TranslateRule> rules;
    QString langFile;    // mode A: the window's Config.LangFile
    bool setFont = true; // font from GetDefaultFont / GetDefaultFontSize
};

// Tool buttons take their caption without a mnemonic (as QAction::iconText shows an action's text), so
// a toolbar never competes with the menus for an Alt key.
void TranslateForm(QWidget *window, const TranslateScheme &scheme);

// A caption without its mnemonic: "&Download" gives "Download", "下载(&D)" gives "下载", "Save && Exit"
// gives "Save & Exit"; a trailing "..." (or "…") goes as well.
QString StripMnemonic(const QString &caption);

// The window font of every translated window: GetDefaultFont at GetDefaultFontSize points. The
// character set has no meaning to Unicode fonts; the system's font fallback covers every script.
void ApplyDefaultFont(QWidget *window);
