INSERT INTO `qt`.`people` (`id`, `name`, `note`) VALUES (1, 'plain', 'a,b');
INSERT INTO `qt`.`people` (`id`, `name`, `note`) VALUES (2, ' lead', 'say "hi"');
INSERT INTO `qt`.`people` (`id`, `name`, `note`) VALUES (3, 'two\nlines', NULL);
INSERT INTO `qt`.`people` (`id`, `name`, `note`) VALUES (4, '', 'é ü');
INSERT INTO `qt`.`people` (`id`, `name`, `note`) VALUES (5, 'back\\slash', 'trail ');
