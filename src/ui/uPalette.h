#pragma once

#include <QColor>
#include <QRgb>

// The program's colours by their role, for every card, window and text: the text grey, the accent
// blue, the card face, the chip tones, the success green, the warning amber, the error red ...
// Each value is written once, as the "#RRGGBB" text of its TAVREL_HEX_... macro, so that a style
// sheet or a card's HTML joins it to its own literal where it is written:
//     QStringLiteral("QLabel { color: " TAVREL_HEX_SECONDARY "; }")
// and painting code takes the same value as a QColor (CardColors::Secondary) or, where a QRgb is
// stored, as PaletteRgb(TAVREL_HEX_SECONDARY). A colour that is one control's own (a chart's series,
// a picture's pixel) stays with that control.

// One hexadecimal digit of a palette colour.
consteval unsigned PaletteHexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return unsigned(c - '0');
    if (c >= 'A' && c <= 'F')
        return unsigned(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return unsigned(c - 'a' + 10);
    throw "a palette colour is written as #RRGGBB";
}

// "#RRGGBB" to an opaque QRgb, at compile time; anything else fails the build where it is used.
consteval QRgb PaletteRgb(const char (&hex)[8])
{
    if (hex[0] != '#')
        throw "a palette colour is written as #RRGGBB";
    unsigned rgb = 0;
    for (int i = 1; i < 7; ++i)
        rgb = rgb * 16 + PaletteHexDigit(hex[i]);
    return 0xFF000000u | rgb;
}

// The same, as a QColor.
consteval QColor PaletteColor(const char (&hex)[8])
{
    const QRgb rgb = PaletteRgb(hex);
    return QColor(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF));
}

// The card face, its borders and fills.
#define TAVREL_HEX_WINDOW                     "#FFFFFF" // the card face and window background
#define TAVREL_HEX_RESTING_BORDER             "#BAC2C8" // a control's border at rest
#define TAVREL_HEX_OUTLINE                    "#B8C0C8" // the outline of a card, a cover or a progress bar
#define TAVREL_HEX_CARD_BORDER                "#D8D8D8" // the border of a small card or tile
#define TAVREL_HEX_NEUTRAL_BORDER             "#DCDCDC" // the border of a neutral chip
#define TAVREL_HEX_LIST_BORDER                "#CFDBE6" // the border of a pick list
#define TAVREL_HEX_GRID_BORDER                "#DCE0E6" // the lines of a light grid
#define TAVREL_HEX_PANEL_BORDER               "#D6DDE3" // the border of a panel of cards
#define TAVREL_HEX_SOFT_BORDER                "#DADDE3" // a soft list border
#define TAVREL_HEX_TICK_BORDER                "#A8AEBA" // the ring of a tick box
#define TAVREL_HEX_GRID_LINE                  "#E6E6E6" // the lines of a grid
#define TAVREL_HEX_ROW_LINE                   "#E6EAEE" // the line between list rows
#define TAVREL_HEX_SECONDARY_BUTTON           "#E8E8E8" // a secondary button and a light rule
#define TAVREL_HEX_DISABLED_FILL              "#F0F2F4" // a disabled edit
#define TAVREL_HEX_READ_ONLY_FILL             "#F4F5F7" // a read-only edit and a footer band
#define TAVREL_HEX_TAB_FILL                   "#F4F6F8" // a tab at rest and a read-only field
#define TAVREL_HEX_PANEL_BACK                 "#F5F5F7" // the background of a side panel
#define TAVREL_HEX_FORM_FILL                  "#F2EFEA" // the warm background of a form
#define TAVREL_HEX_EDIT_BORDER                "#C8D3DC" // an edit in the rules window
#define TAVREL_HEX_FILE_LIST_BORDER           "#D5DCE3" // the send window's lists
#define TAVREL_HEX_TAB_BORDER                 "#D0D8E0" // a tab's border
#define TAVREL_HEX_LIGHT_BORDER               "#E0E0E0" // a light card border
#define TAVREL_HEX_TILE_BORDER                "#D9DEE2" // a review tile's border
#define TAVREL_HEX_PANEL_RULE                 "#DEE2E8" // a rule inside a review panel
#define TAVREL_HEX_CONDITION_BORDER           "#D6E2F0" // a quick rule's condition box
#define TAVREL_HEX_OPTION_BORDER              "#C9D2DA" // an option button at rest
#define TAVREL_HEX_HOVER_BORDER               "#8C97A0" // an edit under the mouse
#define TAVREL_HEX_LIGHT_GRID_LINE            "#E8ECF0" // the lines of a light grid
#define TAVREL_HEX_TABLE_RULE                 "#F0F0F0" // the rule under a page table's row
#define TAVREL_HEX_TABLE_HEAD_RULE            "#D9E1F2" // the rule under a page table's head
#define TAVREL_HEX_QUIET_BUTTON               "#EEF2F6" // a quiet button
#define TAVREL_HEX_SOFT_HEADER_FILL           "#F4F7FA" // a light grid's header
#define TAVREL_HEX_SOFT_ROW_BAND              "#F5F8FC" // a light grid's alternate row
#define TAVREL_HEX_PAGE_ROW_BAND              "#FAFBFD" // a page table's even row
#define TAVREL_HEX_IN_QUICK_BOOKS_FILL        "#F2F2F2" // a line already in QuickBooks
#define TAVREL_HEX_HOT_ROW_FILL               "#F8FAFC" // a row under the mouse
#define TAVREL_HEX_DIFFERENT_FILL             "#FFF4E3" // a rule fit that differs
#define TAVREL_HEX_DISABLED_BUTTON            "#DAE4EF" // the default button when disabled
#define TAVREL_HEX_DISABLED_BUTTON_TEXT       "#788FA8" // its caption
#define TAVREL_HEX_DISABLED_QUIET_BUTTON      "#ECF0F3" // another button when disabled
#define TAVREL_HEX_DISABLED_QUIET_BUTTON_TEXT "#9CA4AB" // its caption
#define TAVREL_HEX_VIEW_BORDER                "#D8DDE3" // the border of a view's cards
#define TAVREL_HEX_GRID_STRIPE                "#F3F7FA" // a grid's striped row
#define TAVREL_HEX_TICKED_ROW                 "#A6CAF0" // a ticked row

// The texts, darkest first.
#define TAVREL_HEX_STRONG_TEXT      "#202020" // text on a light button
#define TAVREL_HEX_DETAILS_INK      "#262626" // the cards' details
#define TAVREL_HEX_TEXT             "#303030" // the text
#define TAVREL_HEX_CAPTION_TEXT     "#404040" // a caption and a toast's text
#define TAVREL_HEX_NOTE_TEXT        "#505050" // a note under a title
#define TAVREL_HEX_MUTED_TEXT       "#606060" // a muted body text
#define TAVREL_HEX_SECONDARY        "#707070" // the text grey: hints, labels, secondary text
#define TAVREL_HEX_SLATE_TEXT       "#5A6A80" // a slate heading
#define TAVREL_HEX_FAINT_TEXT       "#808080" // a faint text and an idle mark
#define TAVREL_HEX_ASIDE_TEXT       "#8C8C8C" // an aside after a name
#define TAVREL_HEX_DIMMED_TEXT      "#909090" // a line that is done or already in QuickBooks
#define TAVREL_HEX_DISABLED_TEXT    "#A0A0A0" // a disabled text
#define TAVREL_HEX_DISABLED_LIGHT   "#B0B0B0" // a disabled tab and a faint ring
#define TAVREL_HEX_UNAVAILABLE_TEXT "#C8C8C8" // a control with nothing to act on
#define TAVREL_HEX_HINT_INK         "#222B33" // the big hint's text

// The accent blue and its tints.
#define TAVREL_HEX_BRAND                "#002DA5" // the accent blue: titles, links, the default button
#define TAVREL_HEX_HEADER_TOP           "#144AC8" // the lighter accent: a header's top, a hover
#define TAVREL_HEX_TABLE_HEADER         "#2F5FA5" // a table's header band
#define TAVREL_HEX_PORTAL_INK           "#185FA5" // the portal's tag and lines
#define TAVREL_HEX_NAVY_INK             "#0C447C" // a dark blue tag and a picked cell
#define TAVREL_HEX_DESTINATION_INK      "#1E60A0" // the destination account's caption
#define TAVREL_HEX_HEADING_INK          "#1E3A8A" // a section heading's text
#define TAVREL_HEX_HINT_FRAME           "#2D78C0" // the frame of a hint or a note
#define TAVREL_HEX_SUBTITLE             "#E4EDF5" // a subtitle on a blue header
#define TAVREL_HEX_HEADER_SUBTITLE      "#E8F4FD" // a dialog header's subtitle
#define TAVREL_HEX_BANNER_SUBTITLE      "#D2E2F0" // a banner's and the splash's subtitle
#define TAVREL_HEX_DETAILS_FILL         "#EAF4FC" // the details box
#define TAVREL_HEX_DETAILS_BORDER       "#BCD4E8" // the details box's border
#define TAVREL_HEX_HEADER_FILL          "#D5E6F2" // a grid header's fill
#define TAVREL_HEX_SELECTION            "#D6E6F5" // a grid's selection
#define TAVREL_HEX_LIST_SELECTED        "#DAE7F6" // a picked list row or tag
#define TAVREL_HEX_SELECTED_ROW         "#D2E4F6" // a picked row of an account list
#define TAVREL_HEX_SELECTED_ITEM        "#D2E3F6" // a picked item of a name or month list
#define TAVREL_HEX_PICKED_FILL          "#DCE6F5" // a picked table cell
#define TAVREL_HEX_SELECTED_FILL        "#DDEDFB" // a picked file row
#define TAVREL_HEX_CHOICE_FILL          "#EAF0FC" // a chosen option
#define TAVREL_HEX_STEP_BORDER          "#C8D9E8" // the send steps' border
#define TAVREL_HEX_TRACK                "#E4E9ED" // a progress track
#define TAVREL_HEX_LOAD_TRACK           "#E2EAF0" // a loading track
#define TAVREL_HEX_ICON_DISC            "#E4E9F2" // an icon's disc
#define TAVREL_HEX_LINKED_FILL          "#EEF3FF" // a linked card's fill
#define TAVREL_HEX_ROW_BAND             "#EEF5FA" // a grid's alternate row band
#define TAVREL_HEX_CURRENT_FILL         "#EEF6FF" // the current item's fill
#define TAVREL_HEX_SHADE_FILL           "#F0F4F7" // an even row and a footer
#define TAVREL_HEX_FOOT_FILL            "#F1F4F7" // an action bar and a preview foot
#define TAVREL_HEX_HEADING_FILL         "#F2F5FB" // a heading band or command box
#define TAVREL_HEX_HEADING_RULE         "#DCE4F5" // a heading band's rule
#define TAVREL_HEX_ALTERNATE_ROW        "#F4F6FA" // an alternate table row
#define TAVREL_HEX_PALE_FILL            "#F4F9FF" // a marked row, a preview, a result card
#define TAVREL_HEX_LINK                 "#0B5FD7" // a link
#define TAVREL_HEX_LINK_HOVER           "#084AA5" // a link under the mouse
#define TAVREL_HEX_BUTTON_HOVER         "#1D47B8" // the default button under the mouse
#define TAVREL_HEX_FOCUS_RING           "#2A7BE4" // the focus ring
#define TAVREL_HEX_DETAILS_SCROLL_HOVER "#8FB3D6" // the details box's scroll bar under the mouse
#define TAVREL_HEX_PILL_FILL            "#D6E8FF" // the destination pill
#define TAVREL_HEX_SOFT_SELECTION       "#EEF3FC" // a light table's selection
#define TAVREL_HEX_STEP_FILL            "#EAF1F7" // the send steps' fill

// Success, QuickBooks' own tones, warning and error.
#define TAVREL_HEX_SUCCESS           "#1E8A33" // the success green
#define TAVREL_HEX_POSITIVE          "#1A7F37" // a rule taken, an amount in
#define TAVREL_HEX_POSITIVE_FILL     "#ECF6EA" // the fill of a rule taken
#define TAVREL_HEX_ONLINE_GREEN      "#2CA01C" // QuickBooks Online and a ready chip
#define TAVREL_HEX_DESKTOP_INK       "#0A5027" // the dark green of QuickBooks Desktop's tag
#define TAVREL_HEX_DESKTOP_TAUPE     "#867A70" // QuickBooks Desktop's destination
#define TAVREL_HEX_CAUTION           "#B05F0B" // the warning amber's text
#define TAVREL_HEX_WARNING           "#B45309" // a rule to check
#define TAVREL_HEX_DOUBT_INK         "#B06B00" // a rule note that doubts
#define TAVREL_HEX_CAUTION_EDGE      "#E69B2A" // the warning amber's edge
#define TAVREL_HEX_CAUTION_FILL      "#FFF4E1" // the warning amber's fill
#define TAVREL_HEX_EDITED_FILL       "#FFEFD2" // an edited cell or field
#define TAVREL_HEX_GRID_HEADER_TEXT  "#7C440C" // a grid header's brown text
#define TAVREL_HEX_DANGER            "#C82020" // the error red
#define TAVREL_HEX_NEGATIVE          "#B02020" // an amount out and a delete
#define TAVREL_HEX_DESKTOP_FILL      "#DEF3EA" // QuickBooks Desktop's card
#define TAVREL_HEX_ONLINE_FILL       "#E6F1FB" // QuickBooks Online's card
#define TAVREL_HEX_DONE_GREEN        "#276B27" // a finished import
#define TAVREL_HEX_DONE_FILL         "#E3F4E3" // a finished import's band
#define TAVREL_HEX_SUCCESS_NOTE      "#3C8B2E" // a success note
#define TAVREL_HEX_SUGGESTION_BORDER "#A8D8A8" // the suggestion's frame
#define TAVREL_HEX_BANNER_INK        "#5A3A00" // a notice band's text
#define TAVREL_HEX_BANNER_FILL       "#FFF4D6" // a notice band
#define TAVREL_HEX_CAUTION_TAG_FILL  "#FDF1E3" // a warning tag
#define TAVREL_HEX_MISMATCH          "#D32F2F" // a value that differs
#define TAVREL_HEX_SENT_GREEN        "#1C6E34" // a month sent, in the Year view
#define TAVREL_HEX_CHECK_AMBER       "#A66000" // a month to check
#define TAVREL_HEX_TO_SEND_BLUE      "#1A52B0" // a month to send

// The chip, pill and note tones.
#define TAVREL_HEX_CARD_CHIP_FILL       "#F1EBFC" // a card statement's chip
#define TAVREL_HEX_CARD_CHIP_BORDER     "#D6C8F6" // a card statement chip's border
#define TAVREL_HEX_CARD_CHIP_TEXT       "#5E34B0" // a card statement chip's text
#define TAVREL_HEX_BANK_CHIP_FILL       "#E1F3EC" // a bank statement's chip
#define TAVREL_HEX_BANK_CHIP_BORDER     "#B6E0CE" // a bank statement chip's border
#define TAVREL_HEX_BANK_CHIP_TEXT       "#10704E" // a bank statement chip's text
#define TAVREL_HEX_READY_CHIP_FILL      "#E9F6E7" // the working card's ready chip
#define TAVREL_HEX_READY_CHIP_TEXT      "#1B6E12" // the ready chip's text
#define TAVREL_HEX_ONLINE_CHIP_FILL     "#EAF7EE" // the ready card's Online pill
#define TAVREL_HEX_ONLINE_CHIP_BORDER   "#CEE4C9" // the Online pill's border
#define TAVREL_HEX_DESKTOP_CHIP_FILL    "#F2F4F6" // the ready card's Desktop pill
#define TAVREL_HEX_DESKTOP_CHIP_BORDER  "#D6DADE" // the Desktop pill's border
#define TAVREL_HEX_MUTED_CHIP_FILL      "#F1F1F1" // a muted rule chip
#define TAVREL_HEX_INFO_CHIP_FILL       "#F0F7FF" // a rule chip
#define TAVREL_HEX_INFO_CHIP_BORDER     "#CFDFF0" // a rule chip's border
#define TAVREL_HEX_CAUTION_DOT          "#D98C00" // the rule card's amber dot
#define TAVREL_HEX_TAKEN_BORDER         "#C1DEB9" // a rule note that is done: border
#define TAVREL_HEX_TAKEN_FILL           "#F5FBF4" // a rule note that is done: fill
#define TAVREL_HEX_INFO_INK             "#1F5FBF" // an informing rule note: text
#define TAVREL_HEX_INFO_BORDER          "#C0D9F0" // an informing rule note: border
#define TAVREL_HEX_INFO_FILL            "#F2F8FE" // an informing rule note: fill
#define TAVREL_HEX_INFO_BAND            "#E8F3FD" // an informing rule note: band
#define TAVREL_HEX_DOUBT_BORDER         "#F0D8A8" // a doubting rule note: border
#define TAVREL_HEX_DOUBT_FILL           "#FFFAEE" // a doubting rule note: fill
#define TAVREL_HEX_DOUBT_BAND           "#FFF6E0" // a doubting rule note: band
#define TAVREL_HEX_ERROR_INK            "#C62828" // a failing rule note: text
#define TAVREL_HEX_ERROR_BORDER         "#F2C4C4" // a failing rule note: border
#define TAVREL_HEX_ERROR_FILL           "#FEF5F5" // a failing rule note: fill
#define TAVREL_HEX_ERROR_BAND           "#FDECEC" // a failing rule note: band
#define TAVREL_HEX_CALM_TAG_BORDER      "#8AB4D9" // the grid's rules tag: border
#define TAVREL_HEX_CALM_TAG_FILL        "#EAF3FC" // the grid's rules tag: fill
#define TAVREL_HEX_CALM_TAG_INK         "#2A5A90" // the grid's rules tag: text
#define TAVREL_HEX_DOUBT_TAG_BORDER     "#EEB872" // the grid's doubting tag: border
#define TAVREL_HEX_DOUBT_TAG_FILL       "#FFE3B9" // the grid's doubting tag: fill
#define TAVREL_HEX_CARD_PAY_BORDER      "#D98E04" // the card payment pill: border
#define TAVREL_HEX_CARD_PAY_BORDER_HOT  "#B86E00" // the card payment pill under the mouse: border
#define TAVREL_HEX_CARD_PAY_FILL        "#FFF1D6" // the card payment pill: fill
#define TAVREL_HEX_CARD_PAY_FILL_HOT    "#FFE4B0" // the card payment pill under the mouse: fill
#define TAVREL_HEX_CARD_PAY_INK         "#8A5A00" // the card payment pill: text
#define TAVREL_HEX_CARD_PAY_INK_HOT     "#6E4600" // the card payment pill under the mouse: text
#define TAVREL_HEX_STATEMENT_PILL_FILL  "#E4F0FB" // the grid's statement pill
#define TAVREL_HEX_SPELLING_CHIP_BORDER "#CBD6E0" // a spelling chip's border
#define TAVREL_HEX_SPELLING_CHIP_FILL   "#E8EEF3" // a spelling chip
#define TAVREL_HEX_ATTENTION_FILL       "#FFE6B8" // the accounts banner's attention
#define TAVREL_HEX_ATTENTION_BORDER     "#D06B00" // the attention's border
#define TAVREL_HEX_GREY_BORDER          "#D6D6D6" // the accounts banner's grey border

namespace CardColors {
inline constexpr QColor Window = PaletteColor(TAVREL_HEX_WINDOW);
inline constexpr QColor RestingBorder = PaletteColor(TAVREL_HEX_RESTING_BORDER);
inline constexpr QColor Outline = PaletteColor(TAVREL_HEX_OUTLINE);
inline constexpr QColor CardBorder = PaletteColor(TAVREL_HEX_CARD_BORDER);
inline constexpr QColor NeutralBorder = PaletteColor(TAVREL_HEX_NEUTRAL_BORDER);
inline constexpr QColor ListBorder = PaletteColor(TAVREL_HEX_LIST_BORDER);
inline constexpr QColor GridBorder = PaletteColor(TAVREL_HEX_GRID_BORDER);
inline constexpr QColor PanelBorder = PaletteColor(TAVREL_HEX_PANEL_BORDER);
inline constexpr QColor SoftBorder = PaletteColor(TAVREL_HEX_SOFT_BORDER);
inline constexpr QColor TickBorder = PaletteColor(TAVREL_HEX_TICK_BORDER);
inline constexpr QColor GridLine = PaletteColor(TAVREL_HEX_GRID_LINE);
inline constexpr QColor RowLine = PaletteColor(TAVREL_HEX_ROW_LINE);
inline constexpr QColor SecondaryButton = PaletteColor(TAVREL_HEX_SECONDARY_BUTTON);
inline constexpr QColor DisabledFill = PaletteColor(TAVREL_HEX_DISABLED_FILL);
inline constexpr QColor ReadOnlyFill = PaletteColor(TAVREL_HEX_READ_ONLY_FILL);
inline constexpr QColor TabFill = PaletteColor(TAVREL_HEX_TAB_FILL);
inline constexpr QColor PanelBack = PaletteColor(TAVREL_HEX_PANEL_BACK);
inline constexpr QColor FormFill = PaletteColor(TAVREL_HEX_FORM_FILL);
inline constexpr QColor EditBorder = PaletteColor(TAVREL_HEX_EDIT_BORDER);
inline constexpr QColor FileListBorder = PaletteColor(TAVREL_HEX_FILE_LIST_BORDER);
inline constexpr QColor TabBorder = PaletteColor(TAVREL_HEX_TAB_BORDER);
inline constexpr QColor LightBorder = PaletteColor(TAVREL_HEX_LIGHT_BORDER);
inline constexpr QColor TileBorder = PaletteColor(TAVREL_HEX_TILE_BORDER);
inline constexpr QColor PanelRule = PaletteColor(TAVREL_HEX_PANEL_RULE);
inline constexpr QColor ConditionBorder = PaletteColor(TAVREL_HEX_CONDITION_BORDER);
inline constexpr QColor OptionBorder = PaletteColor(TAVREL_HEX_OPTION_BORDER);
inline constexpr QColor HoverBorder = PaletteColor(TAVREL_HEX_HOVER_BORDER);
inline constexpr QColor LightGridLine = PaletteColor(TAVREL_HEX_LIGHT_GRID_LINE);
inline constexpr QColor TableRule = PaletteColor(TAVREL_HEX_TABLE_RULE);
inline constexpr QColor TableHeadRule = PaletteColor(TAVREL_HEX_TABLE_HEAD_RULE);
inline constexpr QColor QuietButton = PaletteColor(TAVREL_HEX_QUIET_BUTTON);
inline constexpr QColor SoftHeaderFill = PaletteColor(TAVREL_HEX_SOFT_HEADER_FILL);
inline constexpr QColor SoftRowBand = PaletteColor(TAVREL_HEX_SOFT_ROW_BAND);
inline constexpr QColor PageRowBand = PaletteColor(TAVREL_HEX_PAGE_ROW_BAND);
inline constexpr QColor InQuickBooksFill = PaletteColor(TAVREL_HEX_IN_QUICK_BOOKS_FILL);
inline constexpr QColor HotRowFill = PaletteColor(TAVREL_HEX_HOT_ROW_FILL);
inline constexpr QColor DifferentFill = PaletteColor(TAVREL_HEX_DIFFERENT_FILL);
inline constexpr QColor DisabledButton = PaletteColor(TAVREL_HEX_DISABLED_BUTTON);
inline constexpr QColor DisabledButtonText = PaletteColor(TAVREL_HEX_DISABLED_BUTTON_TEXT);
inline constexpr QColor DisabledQuietButton = PaletteColor(TAVREL_HEX_DISABLED_QUIET_BUTTON);
inline constexpr QColor DisabledQuietButtonText = PaletteColor(TAVREL_HEX_DISABLED_QUIET_BUTTON_TEXT);
inline constexpr QColor ViewBorder = PaletteColor(TAVREL_HEX_VIEW_BORDER);
inline constexpr QColor GridStripe = PaletteColor(TAVREL_HEX_GRID_STRIPE);
inline constexpr QColor TickedRow = PaletteColor(TAVREL_HEX_TICKED_ROW);
inline constexpr QColor StrongText = PaletteColor(TAVREL_HEX_STRONG_TEXT);
inline constexpr QColor DetailsInk = PaletteColor(TAVREL_HEX_DETAILS_INK);
inline constexpr QColor Text = PaletteColor(TAVREL_HEX_TEXT);
inline constexpr QColor CaptionText = PaletteColor(TAVREL_HEX_CAPTION_TEXT);
inline constexpr QColor NoteText = PaletteColor(TAVREL_HEX_NOTE_TEXT);
inline constexpr QColor MutedText = PaletteColor(TAVREL_HEX_MUTED_TEXT);
inline constexpr QColor Secondary = PaletteColor(TAVREL_HEX_SECONDARY);
inline constexpr QColor SlateText = PaletteColor(TAVREL_HEX_SLATE_TEXT);
inline constexpr QColor FaintText = PaletteColor(TAVREL_HEX_FAINT_TEXT);
inline constexpr QColor AsideText = PaletteColor(TAVREL_HEX_ASIDE_TEXT);
inline constexpr QColor DimmedText = PaletteColor(TAVREL_HEX_DIMMED_TEXT);
inline constexpr QColor DisabledText = PaletteColor(TAVREL_HEX_DISABLED_TEXT);
inline constexpr QColor DisabledLight = PaletteColor(TAVREL_HEX_DISABLED_LIGHT);
inline constexpr QColor UnavailableText = PaletteColor(TAVREL_HEX_UNAVAILABLE_TEXT);
inline constexpr QColor HintInk = PaletteColor(TAVREL_HEX_HINT_INK);
inline constexpr QColor Brand = PaletteColor(TAVREL_HEX_BRAND);
inline constexpr QColor HeaderTop = PaletteColor(TAVREL_HEX_HEADER_TOP);
inline constexpr QColor TableHeader = PaletteColor(TAVREL_HEX_TABLE_HEADER);
inline constexpr QColor PortalInk = PaletteColor(TAVREL_HEX_PORTAL_INK);
inline constexpr QColor NavyInk = PaletteColor(TAVREL_HEX_NAVY_INK);
inline constexpr QColor DestinationInk = PaletteColor(TAVREL_HEX_DESTINATION_INK);
inline constexpr QColor HeadingInk = PaletteColor(TAVREL_HEX_HEADING_INK);
inline constexpr QColor HintFrame = PaletteColor(TAVREL_HEX_HINT_FRAME);
inline constexpr QColor Subtitle = PaletteColor(TAVREL_HEX_SUBTITLE);
inline constexpr QColor HeaderSubtitle = PaletteColor(TAVREL_HEX_HEADER_SUBTITLE);
inline constexpr QColor BannerSubtitle = PaletteColor(TAVREL_HEX_BANNER_SUBTITLE);
inline constexpr QColor DetailsFill = PaletteColor(TAVREL_HEX_DETAILS_FILL);
inline constexpr QColor DetailsBorder = PaletteColor(TAVREL_HEX_DETAILS_BORDER);
inline constexpr QColor HeaderFill = PaletteColor(TAVREL_HEX_HEADER_FILL);
inline constexpr QColor Selection = PaletteColor(TAVREL_HEX_SELECTION);
inline constexpr QColor ListSelected = PaletteColor(TAVREL_HEX_LIST_SELECTED);
inline constexpr QColor SelectedRow = PaletteColor(TAVREL_HEX_SELECTED_ROW);
inline constexpr QColor SelectedItem = PaletteColor(TAVREL_HEX_SELECTED_ITEM);
inline constexpr QColor PickedFill = PaletteColor(TAVREL_HEX_PICKED_FILL);
inline constexpr QColor SelectedFill = PaletteColor(TAVREL_HEX_SELECTED_FILL);
inline constexpr QColor ChoiceFill = PaletteColor(TAVREL_HEX_CHOICE_FILL);
inline constexpr QColor StepBorder = PaletteColor(TAVREL_HEX_STEP_BORDER);
inline constexpr QColor Track = PaletteColor(TAVREL_HEX_TRACK);
inline constexpr QColor LoadTrack = PaletteColor(TAVREL_HEX_LOAD_TRACK);
inline constexpr QColor IconDisc = PaletteColor(TAVREL_HEX_ICON_DISC);
inline constexpr QColor LinkedFill = PaletteColor(TAVREL_HEX_LINKED_FILL);
inline constexpr QColor RowBand = PaletteColor(TAVREL_HEX_ROW_BAND);
inline constexpr QColor CurrentFill = PaletteColor(TAVREL_HEX_CURRENT_FILL);
inline constexpr QColor ShadeFill = PaletteColor(TAVREL_HEX_SHADE_FILL);
inline constexpr QColor FootFill = PaletteColor(TAVREL_HEX_FOOT_FILL);
inline constexpr QColor HeadingFill = PaletteColor(TAVREL_HEX_HEADING_FILL);
inline constexpr QColor HeadingRule = PaletteColor(TAVREL_HEX_HEADING_RULE);
inline constexpr QColor AlternateRow = PaletteColor(TAVREL_HEX_ALTERNATE_ROW);
inline constexpr QColor PaleFill = PaletteColor(TAVREL_HEX_PALE_FILL);
inline constexpr QColor Link = PaletteColor(TAVREL_HEX_LINK);
inline constexpr QColor LinkHover = PaletteColor(TAVREL_HEX_LINK_HOVER);
inline constexpr QColor ButtonHover = PaletteColor(TAVREL_HEX_BUTTON_HOVER);
inline constexpr QColor FocusRing = PaletteColor(TAVREL_HEX_FOCUS_RING);
inline constexpr QColor DetailsScrollHover = PaletteColor(TAVREL_HEX_DETAILS_SCROLL_HOVER);
inline constexpr QColor PillFill = PaletteColor(TAVREL_HEX_PILL_FILL);
inline constexpr QColor SoftSelection = PaletteColor(TAVREL_HEX_SOFT_SELECTION);
inline constexpr QColor StepFill = PaletteColor(TAVREL_HEX_STEP_FILL);
inline constexpr QColor Success = PaletteColor(TAVREL_HEX_SUCCESS);
inline constexpr QColor Positive = PaletteColor(TAVREL_HEX_POSITIVE);
inline constexpr QColor PositiveFill = PaletteColor(TAVREL_HEX_POSITIVE_FILL);
inline constexpr QColor OnlineGreen = PaletteColor(TAVREL_HEX_ONLINE_GREEN);
inline constexpr QColor DesktopInk = PaletteColor(TAVREL_HEX_DESKTOP_INK);
inline constexpr QColor DesktopTaupe = PaletteColor(TAVREL_HEX_DESKTOP_TAUPE);
inline constexpr QColor Caution = PaletteColor(TAVREL_HEX_CAUTION);
inline constexpr QColor Warning = PaletteColor(TAVREL_HEX_WARNING);
inline constexpr QColor DoubtInk = PaletteColor(TAVREL_HEX_DOUBT_INK);
inline constexpr QColor CautionEdge = PaletteColor(TAVREL_HEX_CAUTION_EDGE);
inline constexpr QColor CautionFill = PaletteColor(TAVREL_HEX_CAUTION_FILL);
inline constexpr QColor EditedFill = PaletteColor(TAVREL_HEX_EDITED_FILL);
inline constexpr QColor GridHeaderText = PaletteColor(TAVREL_HEX_GRID_HEADER_TEXT);
inline constexpr QColor Danger = PaletteColor(TAVREL_HEX_DANGER);
inline constexpr QColor Negative = PaletteColor(TAVREL_HEX_NEGATIVE);
inline constexpr QColor DesktopFill = PaletteColor(TAVREL_HEX_DESKTOP_FILL);
inline constexpr QColor OnlineFill = PaletteColor(TAVREL_HEX_ONLINE_FILL);
inline constexpr QColor DoneGreen = PaletteColor(TAVREL_HEX_DONE_GREEN);
inline constexpr QColor DoneFill = PaletteColor(TAVREL_HEX_DONE_FILL);
inline constexpr QColor SuccessNote = PaletteColor(TAVREL_HEX_SUCCESS_NOTE);
inline constexpr QColor SuggestionBorder = PaletteColor(TAVREL_HEX_SUGGESTION_BORDER);
inline constexpr QColor BannerInk = PaletteColor(TAVREL_HEX_BANNER_INK);
inline constexpr QColor BannerFill = PaletteColor(TAVREL_HEX_BANNER_FILL);
inline constexpr QColor CautionTagFill = PaletteColor(TAVREL_HEX_CAUTION_TAG_FILL);
inline constexpr QColor Mismatch = PaletteColor(TAVREL_HEX_MISMATCH);
inline constexpr QColor SentGreen = PaletteColor(TAVREL_HEX_SENT_GREEN);
inline constexpr QColor CheckAmber = PaletteColor(TAVREL_HEX_CHECK_AMBER);
inline constexpr QColor ToSendBlue = PaletteColor(TAVREL_HEX_TO_SEND_BLUE);
inline constexpr QColor CardChipFill = PaletteColor(TAVREL_HEX_CARD_CHIP_FILL);
inline constexpr QColor CardChipBorder = PaletteColor(TAVREL_HEX_CARD_CHIP_BORDER);
inline constexpr QColor CardChipText = PaletteColor(TAVREL_HEX_CARD_CHIP_TEXT);
inline constexpr QColor BankChipFill = PaletteColor(TAVREL_HEX_BANK_CHIP_FILL);
inline constexpr QColor BankChipBorder = PaletteColor(TAVREL_HEX_BANK_CHIP_BORDER);
inline constexpr QColor BankChipText = PaletteColor(TAVREL_HEX_BANK_CHIP_TEXT);
inline constexpr QColor ReadyChipFill = PaletteColor(TAVREL_HEX_READY_CHIP_FILL);
inline constexpr QColor ReadyChipText = PaletteColor(TAVREL_HEX_READY_CHIP_TEXT);
inline constexpr QColor OnlineChipFill = PaletteColor(TAVREL_HEX_ONLINE_CHIP_FILL);
inline constexpr QColor OnlineChipBorder = PaletteColor(TAVREL_HEX_ONLINE_CHIP_BORDER);
inline constexpr QColor DesktopChipFill = PaletteColor(TAVREL_HEX_DESKTOP_CHIP_FILL);
inline constexpr QColor DesktopChipBorder = PaletteColor(TAVREL_HEX_DESKTOP_CHIP_BORDER);
inline constexpr QColor MutedChipFill = PaletteColor(TAVREL_HEX_MUTED_CHIP_FILL);
inline constexpr QColor InfoChipFill = PaletteColor(TAVREL_HEX_INFO_CHIP_FILL);
inline constexpr QColor InfoChipBorder = PaletteColor(TAVREL_HEX_INFO_CHIP_BORDER);
inline constexpr QColor CautionDot = PaletteColor(TAVREL_HEX_CAUTION_DOT);
inline constexpr QColor TakenBorder = PaletteColor(TAVREL_HEX_TAKEN_BORDER);
inline constexpr QColor TakenFill = PaletteColor(TAVREL_HEX_TAKEN_FILL);
inline constexpr QColor InfoInk = PaletteColor(TAVREL_HEX_INFO_INK);
inline constexpr QColor InfoBorder = PaletteColor(TAVREL_HEX_INFO_BORDER);
inline constexpr QColor InfoFill = PaletteColor(TAVREL_HEX_INFO_FILL);
inline constexpr QColor InfoBand = PaletteColor(TAVREL_HEX_INFO_BAND);
inline constexpr QColor DoubtBorder = PaletteColor(TAVREL_HEX_DOUBT_BORDER);
inline constexpr QColor DoubtFill = PaletteColor(TAVREL_HEX_DOUBT_FILL);
inline constexpr QColor DoubtBand = PaletteColor(TAVREL_HEX_DOUBT_BAND);
inline constexpr QColor ErrorInk = PaletteColor(TAVREL_HEX_ERROR_INK);
inline constexpr QColor ErrorBorder = PaletteColor(TAVREL_HEX_ERROR_BORDER);
inline constexpr QColor ErrorFill = PaletteColor(TAVREL_HEX_ERROR_FILL);
inline constexpr QColor ErrorBand = PaletteColor(TAVREL_HEX_ERROR_BAND);
inline constexpr QColor CalmTagBorder = PaletteColor(TAVREL_HEX_CALM_TAG_BORDER);
inline constexpr QColor CalmTagFill = PaletteColor(TAVREL_HEX_CALM_TAG_FILL);
inline constexpr QColor CalmTagInk = PaletteColor(TAVREL_HEX_CALM_TAG_INK);
inline constexpr QColor DoubtTagBorder = PaletteColor(TAVREL_HEX_DOUBT_TAG_BORDER);
inline constexpr QColor DoubtTagFill = PaletteColor(TAVREL_HEX_DOUBT_TAG_FILL);
inline constexpr QColor CardPayBorder = PaletteColor(TAVREL_HEX_CARD_PAY_BORDER);
inline constexpr QColor CardPayBorderHot = PaletteColor(TAVREL_HEX_CARD_PAY_BORDER_HOT);
inline constexpr QColor CardPayFill = PaletteColor(TAVREL_HEX_CARD_PAY_FILL);
inline constexpr QColor CardPayFillHot = PaletteColor(TAVREL_HEX_CARD_PAY_FILL_HOT);
inline constexpr QColor CardPayInk = PaletteColor(TAVREL_HEX_CARD_PAY_INK);
inline constexpr QColor CardPayInkHot = PaletteColor(TAVREL_HEX_CARD_PAY_INK_HOT);
inline constexpr QColor StatementPillFill = PaletteColor(TAVREL_HEX_STATEMENT_PILL_FILL);
inline constexpr QColor SpellingChipBorder = PaletteColor(TAVREL_HEX_SPELLING_CHIP_BORDER);
inline constexpr QColor SpellingChipFill = PaletteColor(TAVREL_HEX_SPELLING_CHIP_FILL);
inline constexpr QColor AttentionFill = PaletteColor(TAVREL_HEX_ATTENTION_FILL);
inline constexpr QColor AttentionBorder = PaletteColor(TAVREL_HEX_ATTENTION_BORDER);
inline constexpr QColor GreyBorder = PaletteColor(TAVREL_HEX_GREY_BORDER);
inline constexpr QColor HeaderBottom = Brand; // a header's bottom
} // namespace CardColors
