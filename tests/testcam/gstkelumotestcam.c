/* placeholder: replaced as the test camera is written */
