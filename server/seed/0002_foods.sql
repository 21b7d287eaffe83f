-- The demo catalogue: Spanish and Italian names for common foods of the public catalogue, and a
-- custom food of each nutritionist. The foods themselves, with their values, are rows of the USDA
-- table that scripts/backend loads before this file (server/seed/foods/); a food is named here by
-- its NDB number only.

create temporary table demo_food_names (ndb text primary key, name_es text not null, name_it text not null)
  on commit drop;
insert into demo_food_names values
  ('09003', 'Manzana cruda con piel', 'Mela cruda con buccia'),
  ('09040', 'Plátano crudo', 'Banana cruda'),
  ('09200', 'Naranja cruda', 'Arancia cruda'),
  ('09316', 'Fresas crudas', 'Fragole crude'),
  ('09050', 'Arándanos crudos', 'Mirtilli crudi'),
  ('09132', 'Uvas rojas o verdes (tipo europeo) crudas', 'Uva rossa o bianca (tipo europeo) cruda'),
  ('09252', 'Pera cruda', 'Pera cruda'),
  ('09236', 'Melocotón amarillo crudo', 'Pesca gialla cruda'),
  ('09176', 'Mango crudo', 'Mango crudo'),
  ('09266', 'Piña cruda', 'Ananas crudo'),
  ('09326', 'Sandía cruda', 'Anguria cruda'),
  ('09148', 'Kiwi verde crudo', 'Kiwi verde crudo'),
  ('09037', 'Aguacate crudo', 'Avocado crudo'),
  ('09150', 'Limón crudo sin piel', 'Limone crudo senza buccia'),
  ('09070', 'Cerezas dulces crudas', 'Ciliegie dolci crude'),
  ('09302', 'Frambuesas crudas', 'Lamponi crudi'),
  ('09021', 'Albaricoques crudos', 'Albicocche crude'),
  ('09089', 'Higos crudos', 'Fichi crudi'),
  ('09087', 'Dátiles deglet noor', 'Datteri deglet noor'),
  ('09181', 'Melón cantalupo crudo', 'Melone cantalupo crudo'),
  ('09279', 'Ciruelas crudas', 'Prugne crude'),
  ('09286', 'Granada cruda', 'Melagrana cruda'),
  ('09112', 'Pomelo rosa y rojo crudo', 'Pompelmo rosa e rosso crudo'),
  ('09206', 'Zumo de naranja natural', 'Spremuta d''arancia'),
  ('11529', 'Tomate rojo maduro crudo', 'Pomodoro rosso maturo crudo'),
  ('11124', 'Zanahoria cruda', 'Carota cruda'),
  ('11090', 'Brócoli crudo', 'Broccoli crudi'),
  ('11457', 'Espinacas crudas', 'Spinaci crudi'),
  ('11251', 'Lechuga romana cruda', 'Lattuga romana cruda'),
  ('11205', 'Pepino con piel crudo', 'Cetriolo con buccia crudo'),
  ('11282', 'Cebolla cruda', 'Cipolla cruda'),
  ('11215', 'Ajo crudo', 'Aglio crudo'),
  ('11352', 'Patata con piel cruda', 'Patata con buccia cruda'),
  ('11507', 'Boniato crudo', 'Patata dolce cruda'),
  ('11821', 'Pimiento rojo crudo', 'Peperone rosso crudo'),
  ('11333', 'Pimiento verde crudo', 'Peperone verde crudo'),
  ('11477', 'Calabacín con piel crudo', 'Zucchina con buccia cruda'),
  ('11209', 'Berenjena cruda', 'Melanzana cruda'),
  ('11135', 'Coliflor cruda', 'Cavolfiore crudo'),
  ('11260', 'Champiñones crudos', 'Funghi champignon crudi'),
  ('11109', 'Repollo crudo', 'Cavolo cappuccio crudo'),
  ('11011', 'Espárragos crudos', 'Asparagi crudi'),
  ('11052', 'Judías verdes crudas', 'Fagiolini crudi'),
  ('11304', 'Guisantes crudos', 'Piselli crudi'),
  ('11167', 'Maíz dulce amarillo crudo', 'Mais dolce giallo crudo'),
  ('11143', 'Apio crudo', 'Sedano crudo'),
  ('11080', 'Remolacha cruda', 'Barbabietola cruda'),
  ('11233', 'Col rizada cruda', 'Cavolo riccio crudo'),
  ('11098', 'Coles de Bruselas crudas', 'Cavoletti di Bruxelles crudi'),
  ('11429', 'Rábanos crudos', 'Ravanelli crudi'),
  ('11422', 'Calabaza cruda', 'Zucca cruda'),
  ('11007', 'Alcachofas crudas', 'Carciofi crudi'),
  ('11246', 'Puerro crudo', 'Porro crudo'),
  ('20044', 'Arroz blanco de grano largo crudo, enriquecido', 'Riso bianco a grana lunga crudo, arricchito'),
  ('20045', 'Arroz blanco de grano largo cocido, enriquecido', 'Riso bianco a grana lunga cotto, arricchito'),
  ('20036', 'Arroz integral de grano largo crudo', 'Riso integrale a grana lunga crudo'),
  ('20120', 'Pasta seca enriquecida', 'Pasta secca arricchita'),
  ('20121', 'Pasta cocida enriquecida, sin sal añadida', 'Pasta cotta arricchita, senza sale aggiunto'),
  ('08120', 'Copos de avena secos, sin enriquecer', 'Fiocchi d''avena secchi, non arricchiti'),
  ('20035', 'Quinoa cruda', 'Quinoa cruda'),
  ('20137', 'Quinoa cocida', 'Quinoa cotta'),
  ('18069', 'Pan blanco industrial', 'Pane bianco confezionato'),
  ('18075', 'Pan integral industrial', 'Pane integrale confezionato'),
  ('20005', 'Cebada perlada cruda', 'Orzo perlato crudo'),
  ('20028', 'Cuscús seco', 'Couscous secco'),
  ('20029', 'Cuscús cocido', 'Couscous cotto'),
  ('16069', 'Lentejas crudas', 'Lenticchie crude'),
  ('16070', 'Lentejas hervidas sin sal', 'Lenticchie bollite senza sale'),
  ('16056', 'Garbanzos crudos', 'Ceci crudi'),
  ('16057', 'Garbanzos hervidos sin sal', 'Ceci bolliti senza sale'),
  ('16015', 'Alubias negras hervidas sin sal', 'Fagioli neri bolliti senza sale'),
  ('16108', 'Soja en grano cruda', 'Semi di soia crudi'),
  ('16427', 'Tofu normal crudo, con sulfato de calcio', 'Tofu normale crudo, con solfato di calcio'),
  ('16127', 'Tofu blando con sulfato de calcio y cloruro de magnesio (nigari)', 'Tofu morbido con solfato di calcio e cloruro di magnesio (nigari)'),
  ('16087', 'Cacahuetes crudos', 'Arachidi crude'),
  ('16098', 'Crema de cacahuete fina con sal', 'Burro di arachidi cremoso con sale'),
  ('16158', 'Hummus comercial', 'Hummus confezionato'),
  ('12061', 'Almendras', 'Mandorle'),
  ('12155', 'Nueces', 'Noci'),
  ('12087', 'Anacardos crudos', 'Anacardi crudi'),
  ('12151', 'Pistachos crudos', 'Pistacchi crudi'),
  ('12120', 'Avellanas', 'Nocciole'),
  ('12006', 'Semillas de chía secas', 'Semi di chia secchi'),
  ('12220', 'Semillas de lino', 'Semi di lino'),
  ('12036', 'Pipas de girasol peladas', 'Semi di girasole sgusciati'),
  ('12014', 'Pipas de calabaza peladas', 'Semi di zucca sgusciati'),
  ('01123', 'Huevo entero crudo', 'Uovo intero crudo'),
  ('01124', 'Clara de huevo cruda', 'Albume d''uovo crudo'),
  ('01077', 'Leche entera, 3,25 % de grasa', 'Latte intero, 3,25% di grassi'),
  ('01079', 'Leche semidesnatada, 2 % de grasa', 'Latte parzialmente scremato, 2% di grassi'),
  ('01085', 'Leche desnatada', 'Latte scremato'),
  ('01256', 'Yogur griego natural desnatado', 'Yogurt greco bianco magro'),
  ('01116', 'Yogur natural de leche entera', 'Yogurt bianco di latte intero'),
  ('01009', 'Queso cheddar', 'Formaggio cheddar'),
  ('01026', 'Queso mozzarella de leche entera', 'Mozzarella di latte intero'),
  ('01033', 'Queso parmesano curado', 'Parmigiano stagionato'),
  ('01012', 'Queso cottage', 'Fiocchi di latte'),
  ('01036', 'Ricotta de leche entera', 'Ricotta di latte intero'),
  ('01145', 'Mantequilla sin sal', 'Burro senza sale'),
  ('05062', 'Pechuga de pollo sin piel ni hueso, cruda', 'Petto di pollo senza pelle e senza osso, crudo'),
  ('05064', 'Pechuga de pollo, solo carne, asada', 'Petto di pollo, solo carne, arrosto'),
  ('23567', 'Carne picada de vacuno 85 % magra, cruda', 'Macinato di manzo 85% magro, crudo'),
  ('15236', 'Salmón atlántico de piscifactoría crudo', 'Salmone atlantico d''allevamento crudo'),
  ('15076', 'Salmón atlántico salvaje crudo', 'Salmone atlantico selvaggio crudo'),
  ('15121', 'Atún claro al natural, escurrido', 'Tonno al naturale, sgocciolato'),
  ('15015', 'Bacalao atlántico crudo', 'Merluzzo atlantico crudo'),
  ('15270', 'Gambas crudas', 'Gamberi crudi'),
  ('15088', 'Sardinas en aceite, escurridas, con espina', 'Sardine sott''olio, sgocciolate, con lisca'),
  ('04053', 'Aceite de oliva', 'Olio d''oliva'),
  ('04582', 'Aceite de colza', 'Olio di colza'),
  ('19296', 'Miel', 'Miele'),
  ('19335', 'Azúcar blanco', 'Zucchero semolato'),
  ('19904', 'Chocolate negro 70-85 % cacao', 'Cioccolato fondente 70-85% cacao'),
  ('14209', 'Café filtrado', 'Caffè filtro'),
  ('14355', 'Té negro', 'Tè nero');

do $$
declare
  missing text;
begin
  select string_agg(d.ndb, ', ') into missing
    from demo_food_names d
   where not exists (select 1 from public.foods f where f.id = md5('sapor-seed:food:' || d.ndb)::uuid);
  if missing is not null then
    raise exception 'demo foods missing from the catalogue: %', missing;
  end if;
end $$;

update public.foods f
   set name_es = d.name_es, name_it = d.name_it
  from demo_food_names d
 where f.id = md5('sapor-seed:food:' || d.ndb)::uuid
   and (f.name_es, f.name_it) is distinct from (d.name_es, d.name_it);

-- A custom food of each nutritionist, private to its creator: a recipe whose values are the sum
-- of its ingredients from the catalogue, per serving (kcal whole, grams to one decimal).
create temporary table demo_recipes (food_key text, ingredient text, grams double precision) on commit drop;
insert into demo_recipes values
  ('demo', '08120', 60), ('demo', '01077', 150), ('demo', '09050', 40),
  ('second', '11251', 100), ('second', '11529', 60), ('second', '11205', 30), ('second', '04053', 10);

insert into public.foods (id, name, name_en, serving_size, serving_unit, calories, protein, carbs, fat, fiber,
                          sugar, sodium, source, created_by, is_public)
select md5('sapor-seed:food:custom:' || r.food_key)::uuid, custom.name, custom.name_en, sum(r.grams), 'g',
       round(sum(f.calories * r.grams / 100)::numeric),
       round(sum(f.protein * r.grams / 100)::numeric, 1),
       round(sum(f.carbs * r.grams / 100)::numeric, 1),
       round(sum(f.fat * r.grams / 100)::numeric, 1),
       round(sum(f.fiber * r.grams / 100)::numeric, 1),
       round(sum(f.sugar * r.grams / 100)::numeric, 1),
       round(sum(f.sodium * r.grams / 100)::numeric),
       'custom', md5('sapor-seed:' || r.food_key)::uuid, false
  from demo_recipes r
  join public.foods f on f.id = md5('sapor-seed:food:' || r.ingredient)::uuid
  join (values ('demo', 'House overnight oats', 'House overnight oats'),
               ('second', 'Insalata della casa', 'House salad')) as custom (food_key, name, name_en)
    on custom.food_key = r.food_key
 group by r.food_key, custom.name, custom.name_en
on conflict (id) do update
   set serving_size = excluded.serving_size, calories = excluded.calories, protein = excluded.protein,
       carbs = excluded.carbs, fat = excluded.fat, fiber = excluded.fiber, sugar = excluded.sugar,
       sodium = excluded.sodium
 where (foods.serving_size, foods.calories, foods.protein, foods.carbs, foods.fat, foods.fiber, foods.sugar,
        foods.sodium)
       is distinct from
       (excluded.serving_size, excluded.calories, excluded.protein, excluded.carbs, excluded.fat, excluded.fiber,
        excluded.sugar, excluded.sodium);
