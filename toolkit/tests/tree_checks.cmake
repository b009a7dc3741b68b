# Checks of the whole tree rather than of toolkit code: the include direction
# between layers (and what card/ may call), that card/ compares the card's
# names only through its one folding, and this build's CTest names.
add_test(NAME toolkit_tree_layering
         COMMAND python3 "${PROJECT_SOURCE_DIR}/scripts/check-layering.py" "${PROJECT_SOURCE_DIR}")
add_test(NAME toolkit_tree_card_names
         COMMAND python3 "${PROJECT_SOURCE_DIR}/scripts/check-card-names.py" "${PROJECT_SOURCE_DIR}")
add_test(NAME toolkit_tree_test_names
         COMMAND python3 "${PROJECT_SOURCE_DIR}/scripts/check-test-names.py" "${PROJECT_BINARY_DIR}")
set_tests_properties(toolkit_tree_layering toolkit_tree_card_names toolkit_tree_test_names
                     PROPERTIES LABELS ${T_LABEL} TIMEOUT 120)
