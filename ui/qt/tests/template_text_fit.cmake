# The same checks under a Japanese locale, whose interface font differs.
add_test(NAME TemplateTextFit.UnderAJapaneseLocale COMMAND ui_template_text_fit_test)
set_tests_properties(TemplateTextFit.UnderAJapaneseLocale PROPERTIES LABELS ${T_LABEL} TIMEOUT 120
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LANG=ja_JP.UTF-8;LANGUAGE=;LC_ALL=;LC_MESSAGES=")
