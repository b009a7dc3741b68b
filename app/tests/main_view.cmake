# The form's labels again under a Japanese locale, whose interface font differs.
add_test(NAME MainView.EveryLabelOfTheFormShowsItsWholeTextUnderAJapaneseLocale
  COMMAND app_main_view_test --gtest_filter=MainView.EveryLabelOfTheFormShowsItsWholeText)
set_tests_properties(MainView.EveryLabelOfTheFormShowsItsWholeTextUnderAJapaneseLocale PROPERTIES
  LABELS ${T_LABEL} TIMEOUT 120
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LANG=ja_JP.UTF-8;LANGUAGE=;LC_ALL=;LC_MESSAGES=")
