// Native controls: Qt widgets placed from the framework's geometry and kept
// in step with the framework's state; their input goes to the framework
// first and comes back to the widget only through ControlDefault.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QTabBar>
#include <QTextBlock>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>

#include "framework/controls.h"
#include "framework/system.h"
#include "qtbackend/qt_internal.h"

namespace brv {

namespace {

// The report list: the state image's place is asked of the style.
class ReportList : public QTreeWidget {
 public:
  using QTreeWidget::QTreeWidget;
  // Builds the style option the view would use for column 0 of this item (its rect, icon, text and
  // the view's icon size) and asks the style where the decoration goes; ListHitTest uses it to
  // tell a hit on the state image from a hit on the label.
  QRect DecorationRect(QTreeWidgetItem* item) {
    QModelIndex index = indexFromItem(item, 0);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    option.features |= QStyleOptionViewItem::HasDecoration;
    option.decorationSize = iconSize();
    option.icon = item->icon(0);
    option.text = item->text(0);
    option.features |= QStyleOptionViewItem::HasDisplay;
    return style()->subElementRect(QStyle::SE_ItemViewItemDecoration, &option, this);
  }
};

// The widget class a control gets; kNone means MakeControl makes no widget and returns null, so
// ControlCreated leaves the control without one.
enum class Kind { kNone, kPush, kCheck, kRadio, kPicture, kLine, kMulti, kCombo, kSlider, kProgress, kList, kTab };

// Maps the framework's control type and style to a Kind. For buttons, group boxes and types past
// BS_AUTORADIOBUTTON get no widget; a check box or radio button with BS_PUSHLIKE, BS_BITMAP or
// BS_ICON becomes a checkable tool button (kPicture); any other button type left over is a push
// button.
Kind KindOf(const WindowRecord& r) {
  if (!r.control) return Kind::kNone;
  switch (r.control->Type()) {
    case ControlType::kButton: {
      UINT type = r.style & BS_TYPEMASK;
      if (type == BS_GROUPBOX || type > BS_AUTORADIOBUTTON) return Kind::kNone;
      bool radio = type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
      bool check = type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE;
      if ((radio || check) && (r.style & (BS_PUSHLIKE | BS_BITMAP | BS_ICON))) return Kind::kPicture;
      if (radio) return Kind::kRadio;
      if (check) return Kind::kCheck;
      return Kind::kPush;
    }
    case ControlType::kEdit: return (r.style & ES_MULTILINE) ? Kind::kMulti : Kind::kLine;
    case ControlType::kCombo: return Kind::kCombo;
    case ControlType::kSlider: return Kind::kSlider;
    case ControlType::kProgress: return Kind::kProgress;
    case ControlType::kList: return Kind::kList;
    case ControlType::kTab: return Kind::kTab;
    default: return Kind::kNone;
  }
}

// Both conversions pass the byte count, so the whole std::string is converted, not just up to a
// zero byte.
QString Text(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string Utf8(const QString& s) { return s.toUtf8().toStdString(); }

// Byte offsets of the framework's UTF-8 text and Qt's UTF-16 positions.
int QtPosition(const std::string& text, int bytes) {
  // Offsets past either end are clamped first: -3 gives 0, and 99 on a 5-byte text gives 5.
  // Example: in "aé" (3 bytes), byte 3 gives Qt position 2.
  bytes = std::clamp(bytes, 0, static_cast<int>(text.size()));
  return static_cast<int>(QString::fromUtf8(text.data(), bytes).size());
}
// Measures the UTF-8 length of the first `position` UTF-16 units: in "aé", position 2 gives 3
// bytes.
int BytePosition(const QString& text, int position) {
  return static_cast<int>(text.left(position).toUtf8().size());
}

// Multi-line edits keep "\r\n" in the framework and "\n" in Qt.
QString FromFramework(const std::string& text) {
  // Example: "a\r\nb" becomes "a\nb", so Qt's positions count one unit per line break.
  QString s = Text(text);
  s.replace("\r\n", "\n");
  return s;
}
std::string ToFramework(const QString& text) {
  // Each "\n" becomes "\r\n", so byte offsets computed on converted prefixes count the "\r" too.
  QString s = text;
  s.replace("\n", "\r\n");
  return Utf8(s);
}

QPixmap PixmapOf(HBITMAP bitmap) {
  // A missing or empty surface gives a null pixmap, which SyncButton treats as no picture.
  Surface* s = BitmapSurface(bitmap);
  if (!s || s->IsEmpty()) return QPixmap();
  return QPixmap::fromImage(ImageOver(*s).copy());
}

QPixmap PixmapOf(CImageList* list, int image) {
  // An unknown list or an index outside 0..count-1 gives a null pixmap, and SyncList then shows no
  // icon.
  if (!list || image < 0 || image >= list->GetImageCount()) return QPixmap();
  CSize size = list->GetImageSize();
  QImage picture(size.cx, size.cy, QImage::Format_ARGB32);
  for (int y = 0; y < size.cy; ++y)
    for (int x = 0; x < size.cx; ++x) {
      COLORREF c = list->GetPixel(image, x, y);
      bool clear = list->IsTransparent(image, x, y);
      // Transparent pixels become 0 (fully transparent in ARGB32); every other pixel is opaque
      // with the list's colour.
      picture.setPixel(x, y, clear ? 0u : qRgb(GetRValue(c), GetGValue(c), GetBValue(c)));
    }
  return QPixmap::fromImage(picture);
}

// The control's client point in its widget (which covers the whole window).
QPoint WidgetPoint(HWND h, POINT client) {
  // The widget covers the whole window, so the client area's inset is added. Example: window at
  // (10,10), client at (12,12): client (0,0) becomes widget (2,2).
  CRect c = ClientOnSurface(h);
  CRect w = WindowOnSurface(h);
  return QPoint(client.x + c.left - w.left, client.y + c.top - w.top);
}

// Widgets that type a key's character themselves; HandBack holds their typing keys until WM_CHAR
// and swallows a WM_CHAR with no saved event.
bool IsEditLike(QWidget* w) {
  return qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
         (qobject_cast<QComboBox*>(w) && static_cast<QComboBox*>(w)->isEditable());
}

}  // namespace

// ---------------------------------------------------------------- making

void QtBackendImpl::Track(QWidget* widget, HWND control) {
  // A scroll area's mouse input arrives at its viewport, so the viewport maps to the same control
  // and gets the same filter.
  controlOf[widget] = control;
  widget->installEventFilter(filter.get());
  if (auto* area = qobject_cast<QAbstractScrollArea*>(widget)) {
    controlOf[area->viewport()] = control;
    area->viewport()->installEventFilter(filter.get());
  }
  // Mouse tracking makes moves without a pressed button reach the filter, so they become framework
  // mouse moves.
  widget->setMouseTracking(true);
}

// Returns null when the handle has no record or top window, or its kind has no widget. The widget
// is a child of the top window's View and is placed in surface coordinates by PlaceControl; the
// caller stores it and runs the first SyncControl.
QWidget* QtBackendImpl::MakeControl(HWND h) {
  WindowRecord* r = Record(h);
  TopWindow* t = TopOf(h);
  if (!r || !t) return nullptr;
  QWidget* parent = t->View();
  QWidget* w = nullptr;
  switch (KindOf(*r)) {
    case Kind::kNone: return nullptr;
    case Kind::kPush: {
      auto* b = new QPushButton(parent);
      // The default look comes only from SyncButton's setDefault, from the framework's state.
      b->setAutoDefault(false);
      w = b;
      break;
    }
    case Kind::kCheck: w = new QCheckBox(parent); break;
    case Kind::kRadio: {
      auto* b = new QRadioButton(parent);
      b->setAutoExclusive(false);  // the framework's groups decide
      w = b;
      break;
    }
    case Kind::kPicture: {
      auto* b = new QToolButton(parent);
      // Checkable so that SyncButton can show ButtonData's check state on it.
      b->setCheckable(true);
      b->setAutoExclusive(false);
      b->setToolButtonStyle(Qt::ToolButtonIconOnly);
      w = b;
      break;
    }
    case Kind::kLine: w = new QLineEdit(parent); break;
    case Kind::kMulti: {
      auto* e = new QPlainTextEdit(parent);
      // A Tab handed back to the widget is typed as text instead of moving Qt's focus.
      e->setTabChangesFocus(false);
      w = e;
      break;
    }
    case Kind::kCombo: w = new QComboBox(parent); break;
    case Kind::kSlider: w = new QSlider(parent); break;
    case Kind::kProgress: {
      auto* p = new QProgressBar(parent);
      p->setTextVisible(false);
      w = p;
      break;
    }
    case Kind::kList: {
      auto* l = new ReportList(parent);
      // Flat list: no root decoration or indent, one row per framework item.
      l->setRootIsDecorated(false);
      l->setIndentation(0);
      l->setUniformRowHeights(true);
      l->setAllColumnsShowFocus(true);
      // Strong focus includes click focus, so HandBack gives the framework focus to the list on a
      // left press.
      l->setFocusPolicy(Qt::StrongFocus);
      w = l;
      break;
    }
    case Kind::kTab: {
      auto* tab = new QTabBar(parent);
      tab->setDrawBase(true);
      // Tabs keep their natural width instead of stretching across the bar.
      tab->setExpanding(false);
      w = tab;
      break;
    }
  }
  w->setAttribute(Qt::WA_MacShowFocusRect, false);
  Track(w, h);
  ConnectControl(h, w);
  return w;
}

// Each signal becomes deferred work through Defer; the work checks Record(h) again because the
// control can be gone by the time it runs. The `syncing` checks ignore signals raised while
// SyncControl writes the framework's state back.
void QtBackendImpl::ConnectControl(HWND h, QWidget* w) {
  if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    QObject::connect(b, &QAbstractButton::clicked, b, [this, h] {
      // A click during a sync is ignored; otherwise ClickButton runs later.
      if (!syncing) Defer([h] {
        if (Record(h)) ClickButton(h);
      });
    });
  } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
    // textEdited comes only from the user's editing, not from setText, so no syncing check is
    // needed. The caret is turned into bytes now, while the widget still matches this text.
    QObject::connect(e, &QLineEdit::textEdited, e, [this, h, e](const QString& text) {
      std::string now = Utf8(text);
      int caret = BytePosition(text, e->cursorPosition());
      Defer([h, now, caret] {
        if (Record(h)) UserEditText(h, now, caret);
      });
    });
    auto selection = [this, h, e] {
      EditData* d = ControlOf<EditData>(h);
      if (!d || syncing) return;
      QString text = e->text();
      int caret = e->cursorPosition();
      // The anchor is the selection's end away from the caret. Example: selecting backwards from 5
      // to 2 leaves caret 2 == selectionStart, so the anchor is selectionEnd 5; selStart can
      // therefore be past selEnd.
      int anchor = e->hasSelectedText() ? (e->selectionStart() == caret ? e->selectionEnd() : e->selectionStart()) : caret;
      // Written straight into EditData, with no deferral, since this runs no program code.
      d->selStart = BytePosition(text, anchor);
      d->selEnd = BytePosition(text, caret);
    };
    QObject::connect(e, &QLineEdit::cursorPositionChanged, e, selection);
    QObject::connect(e, &QLineEdit::selectionChanged, e, selection);
  } else if (auto* m = qobject_cast<QPlainTextEdit*>(w)) {
    // textChanged also fires on setPlainText, hence the syncing check; the deferred work sends
    // nothing when the record already holds this text.
    QObject::connect(m, &QPlainTextEdit::textChanged, m, [this, h, m] {
      if (syncing) return;
      QString text = m->toPlainText();
      QTextCursor c = m->textCursor();
      std::string now = ToFramework(text);
      // Caret in framework bytes. Example: text "a\nb" with caret 2 has prefix "a\n", which
      // becomes "a\r\n", 3 bytes.
      int caret = static_cast<int>(ToFramework(text.left(c.position())).size());
      Defer([h, now, caret] {
        WindowRecord* r = Record(h);
        if (r && r->text != now) UserEditText(h, now, caret);
      });
    });
    QObject::connect(m, &QPlainTextEdit::cursorPositionChanged, m, [this, h, m] {
      EditData* d = ControlOf<EditData>(h);
      if (!d || syncing) return;
      QString text = m->toPlainText();
      QTextCursor c = m->textCursor();
      // Anchor and caret are both counted in framework bytes, so selStart holds the anchor and
      // selEnd the caret.
      d->selStart = static_cast<int>(ToFramework(text.left(c.anchor())).size());
      d->selEnd = static_cast<int>(ToFramework(text.left(c.position())).size());
    });
  } else if (auto* c = qobject_cast<QComboBox*>(w)) {
    // activated comes only from a person's choice, so no syncing check is needed.
    QObject::connect(c, &QComboBox::activated, c, [this, h](int index) {
      Defer([h, index] {
        if (Record(h)) UserSelectCombo(h, index);
      });
    });
  } else if (auto* s = qobject_cast<QSlider*>(w)) {
    // A drag of the thumb reports each position as TB_THUMBTRACK.
    QObject::connect(s, &QSlider::sliderMoved, s, [this, h](int value) {
      if (syncing) return;
      Defer([h, value] {
        if (Record(h)) UserMovedSlider(h, value, TB_THUMBTRACK);
      });
    });
    QObject::connect(s, &QSlider::sliderReleased, s, [this, h] {
      if (syncing) return;
      Defer([h] {
        // The data is fetched again before TB_ENDTRACK because the handler of TB_THUMBPOSITION may
        // have destroyed the control.
        SliderData* d = ControlOf<SliderData>(h);
        if (!d) return;
        UserMovedSlider(h, d->pos, TB_THUMBPOSITION);
        if ((d = ControlOf<SliderData>(h))) UserMovedSlider(h, d->pos, TB_ENDTRACK);
      });
    });
    // Keyboard and paging actions map to the matching TB_ codes; any other action returns with no
    // notification.
    QObject::connect(s, &QSlider::actionTriggered, s, [this, h, s](int action) {
      if (syncing) return;
      UINT code;
      switch (action) {
        case QAbstractSlider::SliderSingleStepAdd: code = TB_LINEDOWN; break;
        case QAbstractSlider::SliderSingleStepSub: code = TB_LINEUP; break;
        case QAbstractSlider::SliderPageStepAdd: code = TB_PAGEDOWN; break;
        case QAbstractSlider::SliderPageStepSub: code = TB_PAGEUP; break;
        case QAbstractSlider::SliderToMinimum: code = TB_TOP; break;
        case QAbstractSlider::SliderToMaximum: code = TB_BOTTOM; break;
        default: return;  // a drag: sliderMoved
      }
      // Qt's position is the new one; its value follows after this signal.
      int position = s->sliderPosition();
      // Marks paging, so that HandBack sends TB_ENDTRACK after the left button's release is handed
      // back.
      sliderPaged[h] = true;
      Defer([h, position, code] {
        if (Record(h)) UserMovedSlider(h, position, code);
      });
    });
  } else if (auto* l = qobject_cast<QTreeWidget*>(w)) {
    QObject::connect(l, &QTreeWidget::itemSelectionChanged, l, [this, h, l] {
      if (syncing) return;
      QTreeWidgetItem* current = l->currentItem();
      QList<QTreeWidgetItem*> selected = l->selectedItems();
      int row = -1;
      // The reported row is the current item when it is selected, otherwise the first selected
      // item; -1 when nothing is selected. The index is taken now, before the items can change.
      if (!selected.isEmpty()) row = l->indexOfTopLevelItem(current && current->isSelected() ? current : selected.front());
      Defer([h, row] {
        if (Record(h)) UserSelectListItem(h, row);
      });
    });
  }
}

// ---------------------------------------------------------------- state

void QtBackendImpl::PlaceControl(HWND h, QWidget* w) {
  CRect r = WindowOnSurface(h);
  // The window's rect on the surface, with a negative width or height clamped to 0.
  QRect g(r.left, r.top, std::max(0, r.Width()), std::max(0, r.Height()));
  // A combo box's layout height holds its drop-down list; a tab control's
  // widget is its row of tabs (the page is the dialog's own).
  if (qobject_cast<QComboBox*>(w)) g.setHeight(std::min(g.height(), w->sizeHint().height()));
  if (auto* tab = qobject_cast<QTabBar*>(w)) {
    // With no tabs yet the strip height comes from the font; SyncTabs places the bar again after
    // filling it, since the tab count changes the hint.
    int strip = tab->count() ? tab->sizeHint().height() : tab->fontMetrics().height() + 10;
    g.setHeight(std::min(g.height(), strip));
  }
  if (w->geometry() != g) w->setGeometry(g);
  // Shown with its parents inside the top-level window; the top-level
  // window's own visibility is its widget's.
  bool visible = g.width() > 0 && g.height() > 0;
  // A zero-sized widget is hidden. The walk starts at the control itself and goes up through child
  // windows: any of them lacking WS_VISIBLE hides the widget.
  for (WindowRecord* up = Record(h); visible && up && up->IsChild(); up = Record(up->parent))
    visible = (up->style & WS_VISIBLE) != 0;
  // isVisibleTo the parent compares the widget's own shown state, so a hidden top-level window
  // does not cause setVisible on each placement.
  if (w->isVisibleTo(w->parentWidget()) != visible) w->setVisible(visible);
}

// Places and enables each control of that top-level window; the content is left as it is.
void QtBackendImpl::SyncAllControls(HWND top) {
  for (auto& [h, w] : controls)
    if (TopLevelOf(h) == top) {
      WindowRecord* r = Record(h);
      if (!r) continue;
      PlaceControl(h, w);
      w->setEnabled(!(r->style & WS_DISABLED));
    }
}

namespace {

// The widget of each kind of control made like the framework's record.
void SyncButton(HWND h, const WindowRecord* r, QAbstractButton* b, bool showsDefault) {
  // A tool button shows the bitmap as its icon when one converts, else its text alone. A push
  // button also takes the default look, the bitmap icon and the pressed state from ButtonData.
  QWidget* w = b;
  auto* d = ControlOf<ButtonData>(h);
  UINT type = r->style & BS_TYPEMASK;
  if (auto* tool = qobject_cast<QToolButton*>(w)) {
    QPixmap picture = d && d->bitmap ? PixmapOf(d->bitmap) : QPixmap();
    if (!picture.isNull()) {
      tool->setIcon(QIcon(picture));
      tool->setIconSize(picture.size());
      tool->setText(QString());
    } else {
      tool->setIcon(QIcon());
      tool->setText(Text(r->text));
      tool->setToolButtonStyle(Qt::ToolButtonTextOnly);
    }
  } else if (b->text() != Text(r->text)) {
    b->setText(Text(r->text));
  }
  if (auto* push = qobject_cast<QPushButton*>(w)) {
    push->setDefault(showsDefault);
    if (d && d->bitmap) {
      QPixmap picture = PixmapOf(d->bitmap);
      push->setIcon(QIcon(picture));
      push->setIconSize(picture.size());
    }
    push->setDown(d && d->pushed);
  }
  if (auto* check = qobject_cast<QCheckBox*>(w)) {
    check->setTristate(type == BS_3STATE || type == BS_AUTO3STATE);
    // With no data, or BST_UNCHECKED, it is unchecked; BST_CHECKED is checked; any other value is
    // partial.
    check->setCheckState(!d || d->check == BST_UNCHECKED ? Qt::Unchecked
                         : d->check == BST_CHECKED        ? Qt::Checked
                                                          : Qt::PartiallyChecked);
  } else if (b->isCheckable() && d) {
    // Tool and radio buttons show checked only for BST_CHECKED.
    b->setChecked(d->check == BST_CHECKED);
  }
}

void SyncLineEdit(HWND h, const WindowRecord* r, QLineEdit* e) {
  auto* d = ControlOf<EditData>(h);
  e->setEchoMode((r->style & ES_PASSWORD) ? QLineEdit::Password : QLineEdit::Normal);
  e->setReadOnly(r->style & ES_READONLY);
  e->setFrame((r->style & WS_BORDER) || (r->exStyle & WS_EX_CLIENTEDGE));
  e->setAlignment((r->style & ES_RIGHT) ? Qt::AlignRight : (r->style & ES_CENTER) ? Qt::AlignHCenter : Qt::AlignLeft);
  // A limit of 0 or less gives 32767.
  if (d) e->setMaxLength(d->limit > 0 ? d->limit : 32767);
  QString text = Text(r->text);
  // Only a changed text is set, because setText moves the cursor to the end and clears the
  // selection.
  if (e->text() != text) e->setText(text);
  if (d) {
    // selStart is the anchor and selEnd the caret. A negative length selects backwards, so the
    // caret ends at c: a=5, c=2 gives setSelection(5, -3).
    int a = QtPosition(r->text, d->selStart), c = QtPosition(r->text, d->selEnd);
    if (a == c) {
      // The cursor is moved only when it differs or a selection must be cleared.
      if (e->hasSelectedText() || e->cursorPosition() != c) e->setCursorPosition(c);
    } else {
      e->setSelection(a, c - a);
    }
  }
}

void SyncPlainEdit(HWND h, const WindowRecord* r, QPlainTextEdit* m) {
  auto* d = ControlOf<EditData>(h);
  m->setReadOnly(r->style & ES_READONLY);
  m->setFrameShape(((r->style & WS_BORDER) || (r->exStyle & WS_EX_CLIENTEDGE)) ? QFrame::StyledPanel : QFrame::NoFrame);
  // WS_VSCROLL keeps the bar always on; without it there is never one.
  m->setVerticalScrollBarPolicy((r->style & WS_VSCROLL) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  QString text = FromFramework(r->text);
  if (m->toPlainText() != text) m->setPlainText(text);
  if (d) {
    auto pos = [&](int bytes) {
      // Framework bytes become Qt positions by converting the prefix with "\r\n" collapsed: in
      // "a\r\nb", byte 3 gives 2.
      return static_cast<int>(FromFramework(r->text.substr(0, static_cast<size_t>(std::clamp(bytes, 0, static_cast<int>(r->text.size()))))).size());
    };
    QTextCursor c = m->textCursor();
    int anchor = pos(d->selStart), caret = pos(d->selEnd);
    // The cursor is replaced only when its anchor or position differ.
    if (c.anchor() != anchor || c.position() != caret) {
      c.setPosition(anchor);
      c.setPosition(caret, QTextCursor::KeepAnchor);
      m->setTextCursor(c);
    }
  }
}

void SyncCombo(HWND h, QComboBox* c) {
  auto* d = ControlOf<ComboData>(h);
  if (d) {
    // The list is rebuilt only when the count or any item's text differs; the current index is set
    // either way.
    bool same = c->count() == static_cast<int>(d->items.size());
    for (int i = 0; same && i < c->count(); ++i) same = c->itemText(i) == Text(d->items[static_cast<size_t>(i)].text);
    if (!same) {
      c->clear();
      for (const ComboItem& item : d->items) c->addItem(Text(item.text));
    }
    c->setCurrentIndex(d->current);
  }
}

void SyncSlider(HWND h, const WindowRecord* r, QSlider* s) {
  auto* d = ControlOf<SliderData>(h);
  s->setOrientation((r->style & TBS_VERT) ? Qt::Vertical : Qt::Horizontal);
  if (d) {
    // The maximum is raised to the minimum when below it: min 10 and max 0 give the range 10..10.
    s->setRange(d->min, std::max(d->min, d->max));
    s->setSingleStep(d->line);
    s->setPageStep(d->page);
    // The value is not pushed while a person holds the thumb, so a drag is not pulled back.
    if (!s->isSliderDown()) s->setValue(d->pos);
    s->setTickInterval(std::max(1, d->ticFreq));
  }
  // TBS_NOTICKS wins over TBS_BOTH, which wins over TBS_TOP; otherwise ticks go below.
  if (r->style & TBS_NOTICKS)
    s->setTickPosition(QSlider::NoTicks);
  else if (r->style & TBS_BOTH)
    s->setTickPosition(QSlider::TicksBothSides);
  else if (r->style & TBS_TOP)
    s->setTickPosition(QSlider::TicksAbove);
  else
    s->setTickPosition(QSlider::TicksBelow);
}

void SyncProgress(HWND h, const WindowRecord* r, QProgressBar* p) {
  auto* d = ControlOf<ProgressData>(h);
  p->setOrientation((r->style & PBS_VERTICAL) ? Qt::Vertical : Qt::Horizontal);
  if (d) {
    // Lower and upper are put in order, so a reversed pair still gives a valid range.
    p->setRange(std::min(d->lower, d->upper), std::max(d->lower, d->upper));
    p->setValue(d->pos);
  }
}

void SyncList(HWND h, const WindowRecord* r, QTreeWidget* l) {
  auto* d = ControlOf<ListData>(h);
  if (d) {
    // At least one column even without column data; the header is then hidden.
    int columns = std::max<int>(1, static_cast<int>(d->columns.size()));
    if (l->columnCount() != columns) l->setColumnCount(columns);
    QStringList headers;
    for (size_t i = 0; i < d->columns.size(); ++i) {
      headers << Text(d->columns[i].text);
      if (l->columnWidth(static_cast<int>(i)) != d->columns[i].width)
        l->setColumnWidth(static_cast<int>(i), d->columns[i].width);
    }
    if (!d->columns.empty()) l->setHeaderLabels(headers);
    l->setHeaderHidden((r->style & LVS_NOCOLUMNHEADER) || d->columns.empty());
    l->setSelectionMode((r->style & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection
                                                   : QAbstractItemView::ExtendedSelection);
    CImageList* states = d->images[LVSIL_STATE];
    // The state image list's image size sets the icon size for every row.
    if (states) l->setIconSize(QSize(states->GetImageSize().cx, states->GetImageSize().cy));
    while (l->topLevelItemCount() > static_cast<int>(d->items.size())) delete l->takeTopLevelItem(l->topLevelItemCount() - 1);
    while (l->topLevelItemCount() < static_cast<int>(d->items.size())) l->addTopLevelItem(new QTreeWidgetItem);
    // Rows are removed from or added at the end until the counts match; each cell's text is set
    // only when changed.
    QTreeWidgetItem* focused = nullptr;
    for (int i = 0; i < static_cast<int>(d->items.size()); ++i) {
      const ListItem& item = d->items[static_cast<size_t>(i)];
      QTreeWidgetItem* row = l->topLevelItem(i);
      for (int c2 = 0; c2 < columns; ++c2) {
        QString t = c2 < static_cast<int>(item.texts.size()) ? Text(item.texts[static_cast<size_t>(c2)]) : QString();
        if (row->text(c2) != t) row->setText(c2, t);
      }
      // The state image number sits in the LVIS_STATEIMAGEMASK bits; 0 means none, and number n
      // shows image n-1 of the list.
      int state = static_cast<int>((item.state & LVIS_STATEIMAGEMASK) >> 12);
      QPixmap icon = states && state > 0 ? PixmapOf(states, state - 1) : QPixmap();
      row->setIcon(0, icon.isNull() ? QIcon() : QIcon(icon));
      // Every row's selection follows LVIS_SELECTED; the widget's signals are blocked during the
      // sync.
      row->setSelected(item.state & LVIS_SELECTED);
      if (item.state & LVIS_FOCUSED) focused = row;
    }
    if (focused && l->currentItem() != focused)
      l->setCurrentItem(focused, 0, QItemSelectionModel::NoUpdate);
    if (d->top >= 0 && d->top < l->topLevelItemCount() && l->verticalScrollBar()->value() != d->top)
      l->scrollToItem(l->topLevelItem(d->top), QAbstractItemView::PositionAtTop);
  }
}

// True when the tabs were there to take (the bar is placed again then).
bool SyncTabs(HWND h, QTabBar* tab) {
  // Removes extra tabs from the end, adds missing ones and renames changed ones; the current index
  // is set only when inside 0..count-1.
  auto* d = ControlOf<TabData>(h);
  if (d) {
    while (tab->count() > static_cast<int>(d->items.size())) tab->removeTab(tab->count() - 1);
    for (int i = 0; i < static_cast<int>(d->items.size()); ++i) {
      if (i >= tab->count()) tab->addTab(Text(d->items[static_cast<size_t>(i)].text));
      else if (tab->tabText(i) != Text(d->items[static_cast<size_t>(i)].text))
        tab->setTabText(i, Text(d->items[static_cast<size_t>(i)].text));
    }
    if (d->current >= 0 && d->current < tab->count()) tab->setCurrentIndex(d->current);
  }
  return d != nullptr;
}

}  // namespace

// `syncing` is a counter, so a nested sync does not clear it early. It covers signals the blocker
// misses, such as those handled through the data fetched in connected lambdas; the blocker
// silences the widget's own signals.
void QtBackendImpl::SyncControl(HWND h) {
  WindowRecord* r = Record(h);
  auto it = controls.find(h);
  if (!r || it == controls.end()) return;
  QWidget* w = it->second;
  ++syncing;
  QSignalBlocker block(w);
  PlaceControl(h, w);
  w->setEnabled(!(r->style & WS_DISABLED));
  if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    SyncButton(h, r, b, qobject_cast<QPushButton*>(w) && ShowsDefault(h));
  } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
    SyncLineEdit(h, r, e);
  } else if (auto* m = qobject_cast<QPlainTextEdit*>(w)) {
    SyncPlainEdit(h, r, m);
  } else if (auto* c = qobject_cast<QComboBox*>(w)) {
    SyncCombo(h, c);
  } else if (auto* s = qobject_cast<QSlider*>(w)) {
    SyncSlider(h, r, s);
  } else if (auto* p = qobject_cast<QProgressBar*>(w)) {
    SyncProgress(h, r, p);
  } else if (auto* l = qobject_cast<QTreeWidget*>(w)) {
    SyncList(h, r, l);
  } else if (auto* tab = qobject_cast<QTabBar*>(w)) {
    // The bar is placed again after its tabs change, since its strip height depends on the tab
    // count.
    if (SyncTabs(h, tab)) PlaceControl(h, w);
  }
  --syncing;
}

// ---------------------------------------------------------------- input

bool QtBackendImpl::FilterControlEvent(QObject* watched, HWND h, QEvent* event) {
  // Returns true to keep the event from the widget. Mouse, wheel and key events are posted as
  // framework input, and a clone is saved in `pending` for HandBack to send back to the widget
  // when the framework hands the message back.
  QEvent::Type type = event->type();
  bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
               type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove;
  bool key = type == QEvent::KeyPress || type == QEvent::KeyRelease;
  if (!mouse && !key && type != QEvent::Wheel) return false;
  // A replayed event reaches the widget as normal.
  if (replaying) return false;
  WindowRecord* r = Record(h);
  TopWindow* t = TopOf(h);
  if (!r || !t) return false;
  if (r->style & WS_DISABLED) return false;  // Qt passes it to the parent
  HWND top = TopLevelOf(h);
  // Input for a disabled or draining top-level window is eaten without being posted.
  if (!TopEnabled(top) || draining.count(top)) return true;  // dropped
  auto* widget = static_cast<QWidget*>(watched);
  PendingInput p;
  p.control = h;
  p.receiver = watched;
  // A clone is kept because Qt's event object does not outlive this call.
  p.event.reset(event->clone());
  if (mouse) {
    auto* me = static_cast<QMouseEvent*>(event);
    QPoint at = widget->mapTo(t->View(), me->position().toPoint());
    // Qt's double click stands for the second press.
    int kind = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick ? RawInput::kButtonDown
               : type == QEvent::MouseButtonRelease ? RawInput::kButtonUp
                                                    : RawInput::kMouseMove;
    p.kind = kind;
    // Left is 0, right is 1, and any other button is 2.
    p.button = me->button() == Qt::LeftButton ? 0 : me->button() == Qt::RightButton ? 1 : 2;
    // Qt moved its focus with the press: the framework's focus decides.
    if (kind == RawInput::kButtonDown) Defer([this] { SyncFocus(); });
    // Posting can add nothing; an entry is saved only when the queue grew, so each handed-back
    // message finds at most one saved event.
    size_t before = State().queue.size();
    PostMouse(top, h, kind, at, me);
    if (State().queue.size() != before) pending.push_back(std::move(p));
    return true;
  }
  if (type == QEvent::Wheel) {
    auto* we = static_cast<QWheelEvent*>(event);
    QPoint at = widget->mapTo(t->View(), we->position().toPoint());
    p.kind = RawInput::kWheel;
    size_t before = State().queue.size();
    PostWheel(top, h, at, we->angleDelta().y(), we->modifiers());
    if (State().queue.size() != before) pending.push_back(std::move(p));
    return true;
  }
  auto* ke = static_cast<QKeyEvent*>(event);
  bool down = type == QEvent::KeyPress;
  size_t before = State().queue.size();
  PostKey(h, ke, down);
  if (State().queue.size() != before) {
    const RawInput& in = State().queue.back().input;
    p.kind = in.kind;
    // A key press with a character of 32 or more for an edit-like widget is marked as typing and
    // will wait for its WM_CHAR.
    p.text = down && in.kind == RawInput::kKeyDown && in.text >= 32 && IsEditLike(controls[h]);
    pending.push_back(std::move(p));
  }
  return true;
}

// Pairs a handed-back message with the saved Qt event of that control and kind, then sends that
// event to the widget. Returns false for unmapped messages, for slider and tab keys, and for
// unmatched input other than an edit's WM_CHAR.
bool QtBackendImpl::HandBack(HWND h, unsigned message) {
  auto wit = controls.find(h);
  if (wit == controls.end()) return false;
  QWidget* w = wit->second;
  int kind;
  int button = -1;
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: kind = RawInput::kButtonDown, button = 0; break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK: kind = RawInput::kButtonDown, button = 1; break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK: kind = RawInput::kButtonDown, button = 2; break;
    case WM_LBUTTONUP: kind = RawInput::kButtonUp, button = 0; break;
    case WM_RBUTTONUP: kind = RawInput::kButtonUp, button = 1; break;
    case WM_MBUTTONUP: kind = RawInput::kButtonUp, button = 2; break;
    case WM_MOUSEMOVE: kind = RawInput::kMouseMove; break;
    case WM_MOUSEWHEEL: kind = RawInput::kWheel; break;
    case WM_KEYDOWN: kind = RawInput::kKeyDown; break;
    case WM_KEYUP: kind = RawInput::kKeyUp; break;
    case WM_CHAR: kind = RawInput::kChar; break;
    default: return false;
  }
  bool keys = kind == RawInput::kKeyDown || kind == RawInput::kKeyUp || kind == RawInput::kChar;
  // Sliders and tabs take their keys from the framework's own procedures,
  // whose notifications are the Windows ones.
  if (keys && (qobject_cast<QSlider*>(w) || qobject_cast<QTabBar*>(w))) {
    // The key's saved entry is dropped (WM_CHAR takes the key press's entry) and false is
    // returned, so the framework's procedures handle it.
    for (auto it = pending.begin(); it != pending.end(); ++it)
      if (it->control == h && (it->kind == kind || (kind == RawInput::kChar && it->kind == RawInput::kKeyDown))) {
        pending.erase(it);
        break;
      }
    return false;
  }
  auto match = pending.end();
  if (kind == RawInput::kChar) {
    // The character of the key last pressed, else a character of its own.
    for (auto it = pending.begin(); it != pending.end(); ++it)
      if (it->control == h && it->awaitingChar && (match == pending.end() || it->awaitingChar > match->awaitingChar))
        match = it;
    // With none waiting, a saved character event of the control.
    if (match == pending.end())
      match = std::find_if(pending.begin(), pending.end(),
                           [h](const PendingInput& e) { return e.control == h && e.kind == RawInput::kChar; });
  } else {
    for (auto it = pending.begin(); it != pending.end(); ++it) {
      if (it->control != h || it->awaitingChar) continue;
      if (it->kind == kind && (button < 0 || it->button == button)) {
        match = it;
        break;
      }
    }
  }
  if (match == pending.end()) {
    // An edit widget typed the key's character when the key came: the
    // framework's own editing must not type it again.
    return kind == RawInput::kChar && IsEditLike(w);
  }
  // A key that types reaches an edit with its character (WM_CHAR), so that
  // a subclass that keeps the character keeps it from the widget too.
  if (kind == RawInput::kKeyDown && match->text) {
    // The press is not sent now; the increasing sequence marks it as waiting, and it is sent when
    // its WM_CHAR comes.
    match->awaitingChar = ++keySequence;
    return true;
  }
  if (kind == RawInput::kChar) {
    WindowRecord* r = Record(h);
    auto* ke = static_cast<QKeyEvent*>(match->event.get());
    QString text = ke->text();
    // ES_NUMBER: a character that is empty or is not a digit beeps and is dropped.
    if (r && (r->style & ES_NUMBER) && (text.isEmpty() || text.at(0) < '0' || text.at(0) > '9')) {
      pending.erase(match);
      MessageBeep(0);
      return true;
    }
  }
  PendingInput p = std::move(*match);
  // Older input of the control never came back: the program kept it. The
  // entry taken goes too, or it would answer the control's next message.
  pending.erase(std::remove_if(pending.begin(), match, [h](const PendingInput& e) { return e.control == h; }),
                std::next(match));
  // An entry with no receiver is consumed without sending anything.
  if (!p.receiver) return true;
  if (auto* tab = qobject_cast<QTabBar*>(w)) {
    // The framework chooses the tab, with its notifications.
    if (kind == RawInput::kButtonDown && button == 0) {
      auto* me = static_cast<QMouseEvent*>(p.event.get());
      int index = tab->tabAt(me->position().toPoint());
      ::SetFocus(h);
      if (index >= 0 && Record(h)) UserSelectTab(h, index);
    }
    RunDeferred();
    return true;
  }
  // Focus moves before the replay when the widget takes click focus.
  if (kind == RawInput::kButtonDown && button == 0 && (w->focusPolicy() & Qt::ClickFocus)) ::SetFocus(h);
  // SetFocus can run program code that destroys the control, so both are checked again.
  if (!Record(h) || controls.find(h) == controls.end()) return true;
  // `replaying` keeps the filter from capturing the replayed event; handedBack is saved and
  // restored for nested hand-backs.
  ++replaying;
  const QEvent* outer = handedBack;
  handedBack = p.event.get();
  QCoreApplication::sendEvent(p.receiver, p.event.get());
  handedBack = outer;
  --replaying;
  // Ends keyboard or page paging with TB_ENDTRACK after the left button's release.
  if (kind == RawInput::kButtonUp && button == 0 && sliderPaged.count(h)) {
    sliderPaged.erase(h);
    Defer([h] {
      if (SliderData* d = ControlOf<SliderData>(h)) UserMovedSlider(h, d->pos, TB_ENDTRACK);
    });
  }
  // After Qt handled the press, the list reports the row under the point (-1 for none). The right
  // button gives NM_RCLICK, a double click NM_DBLCLK, and any other press NM_CLICK.
  if (kind == RawInput::kButtonDown && qobject_cast<QTreeWidget*>(w)) {
    auto* me = static_cast<QMouseEvent*>(p.event.get());
    QPoint at = me->position().toPoint();
    auto* list = static_cast<QTreeWidget*>(w);
    QPoint inViewport = p.receiver == list->viewport() ? at : list->viewport()->mapFrom(list, at);
    QTreeWidgetItem* item = list->itemAt(inViewport);
    int row = item ? list->indexOfTopLevelItem(item) : -1;
    // Relative to the control's client area: with a (2,2) inset, list point (30,40) gives client
    // (28,38).
    QPoint client = list->viewport()->mapTo(list, inViewport) - WidgetPoint(h, POINT{0, 0});
    bool dbl = message == WM_LBUTTONDBLCLK || message == WM_RBUTTONDBLCLK;
    UINT code = button == 1 ? NM_RCLICK : dbl ? NM_DBLCLK : NM_CLICK;
    Defer([h, row, client, code] {
      WindowRecord* r = Record(h);
      if (!r || !r->parent) return;
      NMLISTVIEW nm{};
      nm.hdr.hwndFrom = h;
      nm.hdr.idFrom = r->id;
      nm.hdr.code = code;
      nm.iItem = row;
      nm.ptAction = POINT{client.x(), client.y()};
      Send(r->parent, WM_NOTIFY, r->id, reinterpret_cast<LPARAM>(&nm));
    });
  }
  // Runs the work the replay's signals deferred now, at this safe point.
  RunDeferred();
  return true;
}

// ---------------------------------------------------------------- Backend

void QtBackend::ControlCreated(HWND control) {
  // Does nothing for a control that already has a widget or whose kind has none; a new widget gets
  // its first full sync.
  QtBackendImpl& I = *impl_;
  if (I.controls.count(control)) return;
  QWidget* w = I.MakeControl(control);
  if (!w) return;
  I.controls[control] = w;
  I.SyncControl(control);
}

void QtBackend::ControlChanged(HWND control) {
  QtBackendImpl& I = *impl_;
  if (I.controls.count(control)) I.SyncControl(control);
  // When the changed control has the framework's focus, Qt's focus follows it.
  if (State().focus == control) I.SyncFocus();
}

void QtBackend::ControlDestroyed(HWND control) {
  // Every mapping to the control, viewport included, and every saved event go, so HandBack never
  // sends to the widget again. deleteLater waits for the event loop, so a destroy during the
  // widget's own event does not delete it in the middle.
  QtBackendImpl& I = *impl_;
  auto it = I.controls.find(control);
  if (it == I.controls.end()) return;
  QWidget* w = it->second;
  I.controls.erase(it);
  for (auto o = I.controlOf.begin(); o != I.controlOf.end();)
    o = o->second == control ? I.controlOf.erase(o) : std::next(o);
  I.pending.erase(std::remove_if(I.pending.begin(), I.pending.end(),
                                 [control](const PendingInput& p) { return p.control == control; }),
                  I.pending.end());
  I.sliderPaged.erase(control);
  w->hide();
  w->deleteLater();
}

bool QtBackend::ControlDefault(HWND control, unsigned message, uintptr_t, intptr_t) {
  // The message's parameters are not used; HandBack sends the saved Qt event.
  return impl_->HandBack(control, message);
}

// Returns false only when the control has no list widget. A point outside the viewport (on the
// header, say) gives -1 and LVHT_NOWHERE; a row with a state image and the point inside its
// decoration rect gives LVHT_ONITEMSTATEICON; any other row gives LVHT_ONITEMLABEL.
bool QtBackend::ListHitTest(HWND list, POINT client, int* item, UINT* flags) {
  auto it = impl_->controls.find(list);
  if (it == impl_->controls.end()) return false;
  auto* l = dynamic_cast<ReportList*>(it->second);
  if (!l) return false;
  QPoint at = l->viewport()->mapFrom(l, WidgetPoint(list, client));
  *item = -1;
  *flags = LVHT_NOWHERE;
  if (!l->viewport()->rect().contains(at)) return true;
  QTreeWidgetItem* row = l->itemAt(at);
  if (!row) return true;
  *item = l->indexOfTopLevelItem(row);
  bool hasState = !row->icon(0).isNull();
  *flags = hasState && l->DecorationRect(row).contains(at) ? LVHT_ONITEMSTATEICON : LVHT_ONITEMLABEL;
  return true;
}

}  // namespace brv
