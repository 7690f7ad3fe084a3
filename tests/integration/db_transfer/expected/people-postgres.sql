INSERT INTO "people" ("id", "name", "note") VALUES (1, 'plain', 'a,b');
INSERT INTO "people" ("id", "name", "note") VALUES (2, ' lead', 'say "hi"');
INSERT INTO "people" ("id", "name", "note") VALUES (3, 'two
lines', NULL);
INSERT INTO "people" ("id", "name", "note") VALUES (4, '', 'é ü');
INSERT INTO "people" ("id", "name", "note") VALUES (5, E'back\\slash', 'trail ');
