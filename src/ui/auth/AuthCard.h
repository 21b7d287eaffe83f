#pragma once

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace sapor {

class TextField;

// The centred card the sign-in and registration screens share: the icon, a heading and a
// subtitle; the screen adds its content to the returned layout.
QVBoxLayout* authCard(QWidget* screen, QLabel*& heading, QLabel*& subtitle);

QPushButton* linkButton(QWidget* parent);

// "Don't have an account?" followed by its link, centred.
QHBoxLayout* switchRow(QWidget* parent, QLabel*& question, QPushButton*& link);

// Typing in `typed` clears the form's error, which `errorHolder` shows.
void clearErrorOnTyping(TextField* typed, TextField* errorHolder);

} // namespace sapor
