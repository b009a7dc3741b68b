# Checks of the whole tree rather than of toolkit code: the include direction
# between layers (and what card/ may call), and this build's CTest names.
add_test(NAME toolkit_tree_layering
         COMMAND python3 "${PROJECT_SOURCE_DIR}/scripts/check-layering.py" "${PROJECT_SOURCE_DIR}")
add_test(NAME toolkit_tree_test_names
         COMMAND python3 "${PROJECT_SOURCE_DIR}/scripts/check-test-names.py" "${PROJECT_BINARY_DIR}")
set_tests_properties(toolkit_tree_layering toolkit_tree_test_names PROPERTIES
                     LABELS ${T_LABEL} TIMEOUT 120)
